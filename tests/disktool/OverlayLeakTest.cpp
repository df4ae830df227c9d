// The overlay check on overlays drawn here: a window over the track list with the box
// above it opaque, translucent, or open; and a fully see-through overlay, where the
// rows would run under the buttons.
#include "PictureCheck.h"
#include "render/Texture.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

// A 1920 x 1080 overlay whose alpha at each design point (origin lower left) is given.
void paint(PixelImage& image, const std::function<int(int, int)>& alpha) {
    image.surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 1920, 1080, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    ASSERT_NE(image.surface, nullptr);
    auto* pixels = static_cast<uint32_t*>(image.surface->pixels);
    for (int row = 0; row < 1080; ++row)
        for (int x = 0; x < 1920; ++x)
            pixels[row * (image.surface->pitch / 4) + x] = static_cast<uint32_t>(alpha(x, 1079 - row)) << 24;
}

// The list's window as the demo leaves it: x 185..857, y 435..853.
bool inWindow(int x, int y) { return x >= 185 && x < 857 && y >= 435 && y < 853; }

const std::vector<disk::Rect> transport = {{448, 904, 70, 70}, {421, 865, 124, 36}};

} // namespace

TEST(OverlayLeak, OnlyWhatIsSeeThroughAboveTheWindowLeaks) {
    const struct {
        const char* name;
        std::function<int(int, int)> alpha;
        int pixels;        // -1: no window found
        int mostSeeThrough;
    } cases[] = {
        {"opaque above the window", [](int x, int y) { return inWindow(x, y) ? 0 : 255; }, 0, 0},
        // Rows 853..950 above the window, less the three next to it (its smoothed edge).
        {"translucent plate", [](int x, int y) { return inWindow(x, y) ? 0 : 224; }, 672 * 95, 12},
        {"a hole above the window",
         [](int x, int y) { return inWindow(x, y) || (x >= 200 && x < 210 && y >= 900 && y < 910) ? 0 : 255; }, 100,
         100},
        {"a smoothed window edge", [](int x, int y) { return inWindow(x, y) ? 0 : y == 853 ? 128 : y == 854 ? 250 : 255; },
         0, 0},
        // The play and stop buttons' parts in the box, less the three-pixel rim beside the
        // window around them: (70 - 6) x (47 - 3) and (124 - 6) x (36 - 6).
        {"window over the whole box, buttons included", [](int, int) { return 0; }, 64 * 44 + 118 * 30, 100},
        {"list covered", [](int, int) { return 255; }, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PixelImage overlay;
        paint(overlay, c.alpha);
        const OverlayLeak leak = findOverlayLeak(overlay, transport);
        if (c.pixels < 0) {
            EXPECT_FALSE(leak.windowFound);
            continue;
        }
        EXPECT_TRUE(leak.windowFound);
        EXPECT_EQ(leak.pixels, c.pixels);
        EXPECT_EQ(leak.mostSeeThrough, c.mostSeeThrough);
    }
}

TEST(OverlayLeak, TheLeakIsPlacedInPictureRows) {
    PixelImage overlay;
    paint(overlay, [](int x, int y) { return inWindow(x, y) || (x >= 300 && x < 320 && y >= 920 && y < 930) ? 0 : 255; });
    const OverlayLeak leak = findOverlayLeak(overlay, {});
    EXPECT_EQ(leak.pixels, 200);
    EXPECT_EQ(leak.left, 300);
    EXPECT_EQ(leak.right, 319);
    EXPECT_EQ(leak.top, 1079 - 929);
    EXPECT_EQ(leak.bottom, 1079 - 920);
}
