// The prepared layers against the direct drawing they stand for: background, underlay,
// something drawn live, overlay; every pixel of the window compared. Then the whole
// screen, with the list's rows kept in the composite, against the screen drawn directly.
#include "app/LayerCache.h"
#include "app/Player.h"
#include "app/PlayerScreen.h"
#include "app/PlayerScreenWorkspace.h"
#include "app/Scroller.h"
#include "engine/Application.h"
#include "engine/GlHelpers.h"
#include "render/AboutPanel.h"
#include "render/TextFont.h"
#include "render/TestImages.h"
#include "render/Texture.h"
#include "support/GlTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace testing_support;

namespace {

// A picture with something different at nearly every pixel, so that a shift by one
// pixel or a missing layer shows. Translucent pictures have a fully transparent band,
// graded alpha and opaque patches; the band ends at x = 672 of 1920, which at 1280 x
// 720 is the edge of a 32-pixel tile (448): the tile left of it holds no alpha of its
// own, only what filtering carries over the edge.
TestImage layerPicture(int w, int h, int seed, bool translucent) {
    TestImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ImagePixel& p = image.at(x, y);
            const unsigned noise = (x * 73856093u) ^ (y * 19349663u) ^ (seed * 83492791u);
            p.r = static_cast<uint8_t>(x * 255 / w);
            p.g = static_cast<uint8_t>((noise >> 8) & 0xFF);
            p.b = static_cast<uint8_t>(y * 255 / h + seed * 40);
            p.a = 255;
            if (translucent)
                p.a = x < w * 7 / 20 ? 0 : (y / 40) % 3 == 0 ? 255 : static_cast<uint8_t>(noise & 0xFF);
        }
    return image;
}

std::unique_ptr<Texture> layer(const std::string& path) { return std::make_unique<Texture>(path, true, true); }

struct Layers {
    Texture* background;
    Texture* underlay;
    Texture* overlay;
};

// One frame as the player screen draws it, with a translucent square drawn live in
// `live` (area pixels) between underlay and overlay; through the cache when one is given.
std::vector<Rgba> drawLayers(LayerCache* cache, const Layers& l, Point2i origin, Point2i area, const Vector4& live) {
    resetGlState();
    glViewport(origin.x, origin.y, area.x, area.y);
    const Vector2 scale(area.x / 1920.0f, area.y / 1080.0f);
    beginOrtho2D(0, 1, 0, 1);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (cache) {
        EXPECT_TRUE(cache->prepare(l.background, l.underlay, l.overlay, scale, area, {live}, application.glGeneration));
        cache->drawBase(origin);
    } else {
        drawLayerQuad(l.background, 1.0f / scale.x, 1.0f / scale.y);
        glEnable(GL_BLEND);
        drawLayerQuad(l.underlay, 1.0f, 1.0f);
        glDisable(GL_BLEND);
    }
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glColor4f(0.2f, 0.9f, 0.3f, 0.6f);
    const float left = (live.x + 3) / area.x, right = (live.x + live.z - 3) / area.x;
    const float bottom = (live.y + 3) / area.y, top = (live.y + live.w - 3) / area.y;
    glBegin(GL_QUADS);
    glVertex2f(left, bottom);
    glVertex2f(right, bottom);
    glVertex2f(right, top);
    glVertex2f(left, top);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    if (cache)
        cache->drawOverlay();
    else
        drawLayerQuad(l.overlay, 1.0f, 1.0f);
    endOrtho2D();
    return readPixels(0, 0, application.width, application.height);
}

} // namespace

// A player screen with the layer cache and one that draws every layer directly (as
// without framebuffer objects), loaded from the same workspace: what the cache draws is
// held against the direct screen.
class LayerCacheScreens : public ::testing::Test {
protected:
    ScreenWorkspace workspace;
    PlayerScreen cachedScreen, directScreen;

    LayerCacheScreens() {
        cachedScreen.load(workspace.soundSystem());
        directScreen.load(workspace.soundSystem());
        cachedScreen.active = directScreen.active = true;
        cachedScreen.scroller->stepWait = directScreen.scroller->stepWait = unhurriedStepMs;
        directScreen.layers.unavailable = true;
        directScreen.layers.generation = application.glGeneration;
    }
};

TEST(LayerCache, CompositeDrawsWhatTheLayersDrawDirectly) {
    TempDir dir;
    writeTga(dir.file("bg.tga"), layerPicture(1920, 1080, 1, false));
    writeTga(dir.file("underlay.tga"), layerPicture(1920, 1080, 2, true));
    writeTga(dir.file("overlay.tga"), layerPicture(1920, 1080, 3, true));
    writeTga(dir.file("small.tga"), layerPicture(300, 200, 4, true));
    auto background = layer(dir.file("bg.tga"));
    auto underlay = layer(dir.file("underlay.tga"));
    auto overlay = layer(dir.file("overlay.tga"));
    auto small = layer(dir.file("small.tga"));
    auto missing = layer(dir.file("none.png")); // the white 2 x 2 stand-in
    ASSERT_NE(missing->glName, 0u);

    const struct Case {
        const char* what;
        Point2i origin, area;
        Vector4 live; // area pixels
        Layers layers;
    } cases[] = {
        {"whole window, pictures minified", {0, 0}, {1280, 720}, {100, 80, 500, 300},
         {background.get(), underlay.get(), overlay.get()}},
        {"area inside the window", {160, 90}, {960, 540}, {37, 11, 611, 203},
         {background.get(), underlay.get(), overlay.get()}},
        {"small pictures magnified", {0, 0}, {1280, 720}, {600, 300, 400, 300},
         {small.get(), small.get(), small.get()}},
        {"missing pictures", {0, 0}, {1280, 720}, {100, 80, 500, 300},
         {missing.get(), underlay.get(), missing.get()}},
    };
    // One cache through every case: each new size, layout or picture set rebuilds it.
    LayerCache cache;
    for (const Case& c : cases) {
        cache.invalidate();
        const std::vector<Rgba> direct = drawLayers(nullptr, c.layers, c.origin, c.area, c.live);
        const std::vector<Rgba> cached = drawLayers(&cache, c.layers, c.origin, c.area, c.live);
        int largest = 0;
        // Resampling once into 8-bit texels may round a channel by a step or two.
        EXPECT_EQ(differingPixels(direct, cached, 2, largest), 0) << c.what << ", largest difference " << largest;
        // Drawn again from what is kept, the same picture.
        EXPECT_EQ(differingPixels(cached, drawLayers(&cache, c.layers, c.origin, c.area, c.live), 0, largest), 0)
            << c.what;
    }
    cache.release(application.glGeneration);
}

TEST(LayerCache, NewPicturesAfterInvalidateAndANewContextGenerationRebuild) {
    TempDir dir;
    writeTga(dir.file("a.tga"), layerPicture(480, 270, 5, false));
    writeTga(dir.file("b.tga"), layerPicture(480, 270, 6, true));
    auto background = layer(dir.file("a.tga"));
    auto other = layer(dir.file("b.tga"));
    const Layers layers{background.get(), other.get(), other.get()};
    const Point2i origin(0, 0), area(1280, 720);
    const Vector4 live(10, 10, 100, 100);
    LayerCache cache;
    const std::vector<Rgba> first = drawLayers(&cache, layers, origin, area, live);
    const unsigned base = cache.base.texture;

    // The background's picture changes (as after a reload from another file).
    ASSERT_TRUE(background->load(dir.file("b.tga"), true));
    cache.invalidate();
    int largest = 0;
    EXPECT_EQ(differingPixels(drawLayers(nullptr, layers, origin, area, live),
                              drawLayers(&cache, layers, origin, area, live), 2, largest),
              0);
    EXPECT_GT(differingPixels(first, drawLayers(&cache, layers, origin, area, live), 2, largest), 0);

    // Rows kept in a copy of the composite, then a new area size: the copy follows it.
    ASSERT_TRUE(cache.beginRows(Vector4(20, 20, 50, 50)));
    cache.endRows();
    const Point2i smaller(960, 540);
    drawLayers(&cache, layers, origin, smaller, live);
    EXPECT_FALSE(cache.listReady);
    ASSERT_TRUE(cache.beginRows(Vector4(20, 20, 50, 50)));
    cache.endRows();
    GLint width = 0, height = 0;
    glBindTexture(GL_TEXTURE_2D, cache.withList.texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    EXPECT_EQ(width, smaller.x);
    EXPECT_EQ(height, smaller.y);

    // A new GL generation: the old names are forgotten, not deleted, and new ones made.
    ++application.glGeneration;
    drawLayers(&cache, layers, origin, area, live);
    EXPECT_TRUE(cache.ready);
    EXPECT_EQ(cache.generation, application.glGeneration);
    EXPECT_TRUE(glIsTexture(base)) << "a name of the earlier generation was deleted";
    glDeleteTextures(1, &base); // this test's context survived: tidy up what was forgotten
    cache.release(application.glGeneration);
}

// The whole player screen with the list's rows kept in the composite against the same
// screen drawn without the cache, as the rows change: selection, hover, current entry.
TEST_F(LayerCacheScreens, ScreenWithRowsInTheCompositeDrawsWhatTheDirectScreenDraws) {
    const struct {
        const char* what;
        int selected, current;
        float pointerX, pointerY; // design units
        int hoverRow;
    } steps[] = {
        {"first frames", 0, -1, 1900, 20, -1},
        // The selection sits on the seventh line: with entry 0 selected the rows start
        // at 324 list units, with entry 4 at 452; the pointer is at 276.
        {"hover on the second row", 0, -1, 400, 435 + 276, 1},
        {"selection moved", 4, -1, 400, 435 + 276, 5},
        {"a current entry", 4, 2, 1900, 20, -1},
        {"back to the start", 0, -1, 1900, 20, -1},
    };
    application.timer.elapsed = 5000.0;
    for (int frame = 0; frame < 2; ++frame) {
        drawScreenFrame(cachedScreen, 0.0); // the first size builds at its second frame
        drawScreenFrame(directScreen, 0.0);
    }
    for (const auto& step : steps) {
        std::vector<Rgba> shots[2];
        PlayerScreen* screens[2] = {&cachedScreen, &directScreen};
        for (int k = 0; k < 2; ++k) {
            PlayerScreen& screen = *screens[k];
            screen.player->selected = step.selected;
            screen.player->current = step.current;
            pointAt(step.pointerX, step.pointerY);
            // Time stands still, so the scroller's dots and the boxes hold their places;
            // the second frame sees the hover against the rows the first laid out.
            for (int frame = 0; frame < 3; ++frame)
                drawScreenFrame(screen, 0.0);
            shots[k] = readPixels(0, 0, application.width, application.height);
        }
        EXPECT_FALSE(directScreen.layers.ready);
        EXPECT_TRUE(cachedScreen.layers.listReady) << step.what;
        EXPECT_EQ(cachedScreen.trackList->hoverRow, step.hoverRow) << step.what;
        EXPECT_EQ(directScreen.trackList->hoverRow, step.hoverRow) << step.what;
        int largest = 0;
        EXPECT_EQ(differingPixels(shots[0], shots[1], 2, largest), 0) << step.what << ", largest difference "
                                                                       << largest;
    }
}

// While a new size settles (a window frame being dragged changes it at every frame),
// the composite of the last size stands in, stretched; the composite for the new size
// is built once the size has held, and from then on the frame is the direct screen's
// again. Without a composite to stretch (after the GL context was lost), the layers
// are drawn directly.
TEST_F(LayerCacheScreens, AResizeStretchesTheLastCompositeUntilTheNewSizeHolds) {
    application.timer.elapsed = 5000.0;
    pointAt(1900, 20);

    auto frameOf = [](PlayerScreen& screen) {
        drawScreenFrame(screen, 0.0);
        return readPixels(0, 0, 1280, 720);
    };
    // The first size draws its first frame with the layers directly and builds at the
    // second.
    const FrameGeometry first = frameGeometry(application.width, application.height);
    for (int frame = 1; frame <= 3; ++frame) {
        // The same history for both: the list's hover follows the last frame.
        const std::vector<Rgba> cached = frameOf(cachedScreen), direct = frameOf(directScreen);
        EXPECT_EQ(cachedScreen.layers.readyFor(first.area, first.scale, application.glGeneration), frame > 1) << "first size, frame " << frame;
        int largest = 0;
        EXPECT_EQ(differingPixels(cached, direct, 2, largest), 0) << "first size, frame " << frame << ", largest "
                                                                   << largest;
    }
    ASSERT_TRUE(cachedScreen.layers.listReady);

    // A smaller area inside the same window: 1000 x 562 at (0, 69).
    const int width = application.width, height = application.height;
    application.width = 1000;
    application.height = 700;
    const FrameGeometry next = frameGeometry(application.width, application.height);
    ASSERT_EQ(next.area.x, 1000);
    ASSERT_EQ(next.area.y, 562);
    pointAt(1900, 20);
    const int faceBefore = cachedScreen.trackList->font->faceSize;
    for (int frame = 1; frame <= FrameReuse::framesBeforeComposite + 1; ++frame) {
        const std::vector<Rgba> cached = frameOf(cachedScreen), direct = frameOf(directScreen);
        const bool built = frame > FrameReuse::framesBeforeComposite;
        EXPECT_EQ(cachedScreen.layers.readyFor(next.area, next.scale, application.glGeneration), built) << "frame " << frame;
        // The text keeps its face size until the size has held.
        if (!built) {
            EXPECT_EQ(cachedScreen.trackList->font->faceSize, faceBefore) << "frame " << frame;
        }
        int largest = 0;
        const int differing = differingPixels(cached, direct, 2, largest);
        if (built) {
            EXPECT_EQ(differing, 0) << "frame " << frame << ", largest " << largest;
        } else {
            // The stretched stand-in: the same screen, resampled. Its bars stay where the
            // area leaves the window black.
            EXPECT_GT(differing, 0) << "frame " << frame << ": drawn directly, not stretched";
            EXPECT_LT(differingPixels(cached, direct, 48, largest), 1280 * 720 / 20) << "frame " << frame;
            for (const Rgba& p : readPixels(0, 0, 1000, 69))
                ASSERT_EQ(p.r + p.g + p.b, 0);
        }
    }
    EXPECT_NE(cachedScreen.trackList->font->faceSize, faceBefore) << "a face size for the new size";
    EXPECT_EQ(cachedScreen.trackList->font->faceSize, directScreen.trackList->font->faceSize);

    // Back to a size the composite was never built for since: the same wait.
    application.width = width;
    application.height = height;
    frameOf(cachedScreen);
    frameOf(directScreen);
    EXPECT_FALSE(cachedScreen.layers.readyFor(first.area, first.scale, application.glGeneration));
    for (int frame = 0; frame < FrameReuse::framesBeforeComposite; ++frame) {
        frameOf(cachedScreen);
        frameOf(directScreen);
    }
    EXPECT_TRUE(cachedScreen.layers.readyFor(first.area, first.scale, application.glGeneration));

    // The context lost with the resize: nothing to stretch, the layers drawn directly.
    cachedScreen.layers.generation = application.glGeneration + 1;
    application.width = 1000;
    application.height = 700;
    for (int frame = 1; frame <= FrameReuse::framesBeforeComposite; ++frame) {
        const std::vector<Rgba> cached = frameOf(cachedScreen), direct = frameOf(directScreen);
        int largest = 0;
        EXPECT_EQ(differingPixels(cached, direct, 2, largest), 0) << "frame " << frame << ", largest " << largest;
    }
    application.width = width;
    application.height = height;
}

// Writes a whole window's pixels (as readPixels gives them) back into the back buffer.
static void putPixels(const std::vector<Rgba>& pixels) {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, application.width, application.height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, application.width, 0, application.height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glRasterPos2i(0, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDrawPixels(application.width, application.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

// A frame drawn over what the last one left in the back buffer copies from the
// composite only what that frame drew live. As the scroller and the boxes move, the
// pointer hovers a button and a row, the volume changes and the about panel opens and
// closes, every frame must still be the direct screen's. A back buffer that does not
// keep its pixels (here: scribbled over between frames, as a swap to another buffer
// would leave it) is found out, and every frame copies the whole area.
TEST_F(LayerCacheScreens, FramesThatCopyOnlyWhatWasDrawnLiveDrawWhatTheDirectScreenDraws) {
    struct Step {
        const char* what;
        float pointerX, pointerY; // design units
        double dt;
        void (*change)(PlayerScreen&);
    };
    const Step steps[] = {
        {"first frame", 1900, 20, 16, nullptr},
        {"found out", 1900, 20, 16, nullptr},
        {"found out", 1900, 20, 16, nullptr},
        {"moving on", 1900, 20, 40, nullptr},
        {"hover on next", 530, 920, 16, nullptr},
        {"hover gone", 1900, 20, 16, nullptr},
        {"hover on a row", 400, 435 + 276, 16, nullptr},
        {"selection moved", 400, 435 + 276, 16, [](PlayerScreen& s) { s.player->selected = 4; }},
        {"volume down", 1900, 20, 16, [](PlayerScreen& s) { s.player->setVolume(0.3f); }},
        {"about opens", 1900, 20, 16, [](PlayerScreen& s) { s.aboutPanel->startFadeIn(); }},
        {"about open", 1900, 20, 1100, nullptr},
        {"about closes", 1900, 20, 16, [](PlayerScreen& s) { s.aboutPanel->startFadeOut(); }},
        {"about closed", 1900, 20, 1100, nullptr},
        {"after the panel", 1900, 20, 16, nullptr},
        {"after the panel", 1900, 20, 16, nullptr},
    };
    auto run = [&](bool scribble) {
        double elapsed = 5000.0;
        for (const Step& step : steps) {
            elapsed += step.dt;
            std::vector<Rgba> shots[2];
            PlayerScreen* screens[2] = {&cachedScreen, &directScreen};
            for (int k = 0; k < 2; ++k) {
                if (step.change)
                    step.change(*screens[k]);
                pointAt(step.pointerX, step.pointerY);
                if (k == 0 && scribble) {
                    glClearColor(0.9f, 0.1f, static_cast<float>(elapsed / 100000.0), 1.0f);
                    glClear(GL_COLOR_BUFFER_BIT);
                }
                application.timer.elapsed = elapsed - step.dt;
                drawScreenFrame(*screens[k], step.dt, k == 0);
                // The mark is read back from the buffer being drawn, whichever it is.
                EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << step.what;
                shots[k] = readPixels(0, 0, application.width, application.height);
            }
            // The window is the cached screen's again, as its next frame expects to find it.
            putPixels(shots[0]);
            int largest = 0;
            EXPECT_EQ(differingPixels(shots[0], shots[1], 2, largest), 0) << step.what << ", largest " << largest;
        }
    };
    run(false);
    EXPECT_TRUE(cachedScreen.reuse.backBufferKept());
    EXPECT_GE(cachedScreen.reuse.partialFrames, 7u) << "the frames without the panel copy only what was drawn live";

    cachedScreen.reuse.keptConfirmations = 0; // found out again, over a buffer that does not keep its pixels
    const uint64_t partialBefore = cachedScreen.reuse.partialFrames;
    run(true);
    EXPECT_EQ(cachedScreen.reuse.keptConfirmations, -1);
    EXPECT_EQ(cachedScreen.reuse.partialFrames, partialBefore);
}
