#pragma once
// A working folder with everything the player screen loads, made by the tests: layer
// pictures and button faces with known colours, a catalogue of ten tracks (their music
// files do not exist, so nothing is heard), the font, and the about text; and the
// started sound system the screens play through, as the start-up hook makes it. The
// test process works inside the folder while the object lives; screens go before it.
// Also a stand-in for the frame hook's set-up, so a test can draw whole frames the way
// the program does.

#include "app/GuiButtonImages.h"
#include "app/Lifecycle.h"
#include "app/PlayerScreen.h"
#include "app/Player.h"
#include "audio/SoundSystem.h"
#include "engine/Application.h"
#include "render/DesignSpace.h"

#include <GL/gl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace testing_support {

// Colours the tests look for.
constexpr ImagePixel backgroundBlue{0, 0, 160, 255};
constexpr ImagePixel backgroundGrey{90, 90, 90, 255};   // top-right corner of the background picture
constexpr ImagePixel underlayGreen{0, 200, 0, 255};     // the underlay's top-right cell
constexpr ImagePixel overlayMagenta{200, 0, 200, 255};  // the overlay's cell left of that
constexpr ImagePixel buttonYellow{230, 230, 0, 255};    // every normal face but pause's
constexpr ImagePixel pauseWhite{255, 255, 255, 255};
constexpr ImagePixel hoverCyan{0, 230, 230, 255};
constexpr ImagePixel pressedOrange{250, 120, 0, 255};

// The scroller's wait for its workers in tests that compare two screens pixel for pixel:
// long enough for any machine, however busy.
constexpr double unhurriedStepMs = 600000.0;

constexpr int buttonWidth = 30;   // design units: every face is 30 x 24
constexpr int buttonHeight = 24;
constexpr int buttonClearColumns = 6; // the left 6 columns of every normal face are transparent
constexpr int trackCount = 10;

// A 16 x 9 grid picture, transparent but for one cell.
inline TestImage gridImage(int column, int row, ImagePixel colour) {
    TestImage image = solidImage(16, 9, {0, 0, 0, 0});
    image.at(column, row) = colour;
    return image;
}

inline TestImage buttonFace(ImagePixel colour, bool clearBand) {
    TestImage image = solidImage(buttonWidth, buttonHeight, colour);
    if (clearBand)
        for (int y = 0; y < buttonHeight; ++y)
            for (int x = 0; x < buttonClearColumns; ++x)
                image.at(x, y) = {0, 0, 0, 0};
    return image;
}

class ScreenWorkspace {
public:
    // withDefaultText: write default.txt; missingStem: a button stem left without files.
    explicit ScreenWorkspace(bool withDefaultText = false, const std::string& missingStem = "") {
        makeDirs(dir.file("data/buttons"));
        makeDirs(dir.file("compilations/disk/one"));

        // 64 x 64, so that no texture padding blurs into the bottom edge: one picture
        // pixel spans 30 x 16.9 design units; the grey corner is x >= 1290, y >= 911.
        TestImage background = solidImage(64, 64, backgroundBlue);
        for (int y = 0; y < 10; ++y)
            for (int x = 43; x < 64; ++x)
                background.at(x, y) = backgroundGrey;
        writePng(dir.file("data/bg.png"), background);
        writePng(dir.file("data/underlay.png"), gridImage(15, 0, underlayGreen));
        writePng(dir.file("data/overlay.png"), gridImage(14, 0, overlayMagenta));

        const char* stems[] = {"play", "pause", "next", "prev", "stop", "shuffle", "exit", "about", "vol_up", "vol_down"};
        for (const char* stem : stems) {
            if (missingStem == stem)
                continue;
            const std::string base = dir.file(std::string("data/buttons/") + stem);
            writePng(base + ".png", buttonFace(std::string(stem) == "pause" ? pauseWhite : buttonYellow, true));
            writePng(base + "-hover.png", buttonFace(hoverCyan, true));
            writePng(base + "-pressed.png", buttonFace(pressedOrange, true));
        }

        std::string xml = "<?xml version=\"1.0\"?>\n<compilation><title>Test disk</title><version>1</version>"
                          "<releasedate>2026</releasedate><path>disk</path><parts>"
                          "<part index=\"1\"><title>One</title><path>one</path><tracks>";
        for (int i = 1; i <= trackCount; ++i)
            xml += "<track index=\"" + std::to_string(i) + "\"><title>Song " + std::to_string(i) +
                   "</title><duration>" + std::to_string(60 + i) + "</duration><filename>song" + std::to_string(i) +
                   ".ogg</filename><infofile>song" + std::to_string(i) + ".txt</infofile><artist><name>Band</name></artist></track>";
        xml += "</tracks></part></parts></compilation>\n";
        writeFile(dir.file("velmora2.xml"), xml);
        writeFile(dir.file("about.txt"), "ABOUT THE TEST\nline one\n");
        if (withDefaultText)
            writeFile(dir.file("default.txt"), "Greetings from the default file");
        runCommand("cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf '" + dir.file("data/HEMIHEAD.ttf") + "'");

        setenv("MUSICDISK_SOUND_OUTPUT", "nosound", 1); // no device here; the output runs silent
        char here[4096];
        if (getcwd(here, sizeof here))
            previousDir = here;
        if (chdir(dir.path().c_str()) != 0)
            previousDir.clear();
        sound = std::make_unique<SoundSystem>();
        sound->init();
    }
    ~ScreenWorkspace() {
        if (!previousDir.empty() && chdir(previousDir.c_str()) != 0)
            previousDir.clear();
    }
    ScreenWorkspace(const ScreenWorkspace&) = delete;
    ScreenWorkspace& operator=(const ScreenWorkspace&) = delete;

    std::string file(const std::string& name) const { return dir.file(name); }
    // What PlayerScreen::load takes.
    SoundSystem* soundSystem() const { return sound.get(); }

private:
    TempDir dir;
    std::string previousDir;
    std::unique_ptr<SoundSystem> sound;
};

// What the frame hook does around the screen: clear, the camera projection, the
// viewport on the largest centred 16:9 area of the window, then the screen's frame.
struct FrameGeometry {
    Vector2 scale;
    Point2i origin;
    Point2i area;
};

inline FrameGeometry frameGeometry(int windowWidth, int windowHeight) {
    FrameGeometry g;
    g.area = fitDrawingArea(windowWidth, windowHeight);
    g.origin = drawingAreaOrigin(g.area, windowWidth, windowHeight);
    g.scale = designScale(g.area);
    return g;
}

// keepWindow: as the program draws a frame whose composite fills the window, over what
// the last frame left, with only the depth buffer cleared.
inline void drawScreenFrame(PlayerScreen& screen, double dt = 16.0, bool keepWindow = false) {
    const FrameGeometry g = frameGeometry(application.width, application.height);
    application.timer.delta = dt;
    application.timer.elapsed += dt;
    glClearColor(0, 0, 0, 0);
    glClear(keepWindow ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.8, 0.8, -0.45, 0.45, 0.5, 1100);
    glMatrixMode(GL_MODELVIEW);
    glViewport(g.origin.x, g.origin.y, g.area.x, g.area.y);
    glLoadIdentity();
    if (screen.player)
        screen.player->update(dt);
    screen.drawFrame(g.scale, g.origin, g.area, keepWindow);
}

// Window pixel (origin lower-left) of a design point in the current window.
inline Point2i designToWindow(float x, float y) {
    const FrameGeometry g = frameGeometry(application.width, application.height);
    return Point2i(static_cast<int>(x * g.scale.x + g.origin.x), static_cast<int>(y * g.scale.y + g.origin.y));
}

// Puts the application's pointer on a design point (window coordinates, origin top-left).
inline void pointAt(float x, float y) {
    const Point2i p = designToWindow(x, y);
    application.mouse.x = p.x;
    application.mouse.y = application.height - p.y;
}

} // namespace testing_support
