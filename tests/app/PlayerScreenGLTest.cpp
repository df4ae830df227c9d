// The whole player screen drawn from the test's own pictures and catalogue, checked by
// its pixels at two window sizes; its loading, key routing and exit fade.
#include "app/GuiButton.h"
#include "app/Player.h"
#include "app/PlayerScreen.h"
#include "app/PlayerScreenWorkspace.h"
#include "app/Scroller.h"
#include "app/TimeDisplay.h"
#include "app/Visualiser.h"
#include "audio/SpectrumData.h"
#include "engine/HtmlLog.h"
#include "engine/KeyCodes.h"
#include "render/AboutPanel.h"
#include "support/GlTestSupport.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

using namespace testing_support;

namespace {

// Switches the test window to another size for the object's lifetime. SDL may make a
// new GL context for the new mode, so screens are created after the switch.
class WindowSize {
public:
    WindowSize(int w, int h) : oldWidth(application.width), oldHeight(application.height) { set(w, h); }
    ~WindowSize() { set(oldWidth, oldHeight); }

private:
    static void set(int w, int h) {
        if (application.width != w || application.height != h || !application.screen)
            application.screen = SDL_SetVideoMode(w, h, 32, SDL_OPENGL | SDL_RESIZABLE);
        SDL_GL_SwapBuffers(); // the GL drawable takes the window's new size
        application.initGL();
        application.width = w;
        application.height = h;
        resetGlState();
    }
    int oldWidth, oldHeight;
};

Rgba pixelAt(float designX, float designY) {
    const Point2i p = designToWindow(designX, designY);
    return readPixel(p.x, p.y);
}

bool near(Rgba got, ImagePixel want, int tolerance = 8) {
    return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
           std::abs(got.b - want.b) <= tolerance;
}

std::string show(Rgba p) {
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

// Counts the pixels of a design-unit rectangle (inset by one window pixel, so that a
// neighbour's edge never counts) that match the test.
int countPixels(float left, float bottom, float right, float top, const std::function<bool(Rgba)>& test) {
    const Point2i a = designToWindow(left, bottom), b = designToWindow(right, top);
    const int w = b.x - a.x - 2, h = b.y - a.y - 2;
    if (w <= 0 || h <= 0)
        return 0;
    int count = 0;
    for (const Rgba& p : readPixels(a.x + 1, a.y + 1, w, h))
        count += test(p) ? 1 : 0;
    return count;
}

bool isBackground(Rgba p) { return near(p, backgroundBlue, 3); }
bool isBrightRed(Rgba p) { return p.r > 150 && p.g < 90 && p.b < 90; }

class ScreenPixels : public ::testing::TestWithParam<Point2i> {};

} // namespace

TEST_P(ScreenPixels, EveryLayerLandsWhereTheLayoutPutsIt) {
    WindowSize size(GetParam().x, GetParam().y);
    ScreenWorkspace workspace;
    PlayerScreen screen;
    screen.load(workspace.soundSystem());
    screen.active = true;
    screen.reload(); // as after every mode switch: everything still draws afterwards
    application.mouse = MouseState();
    application.mouse.x = application.width - 1; // pointer out of everyone's way
    application.mouse.y = 0;
    ASSERT_GT(screen.player->getVolume(), 0.0f);
    for (int frame = 0; frame < 3; ++frame)
        drawScreenFrame(screen);
    const bool full = application.width == 1920;

    // The background keeps its own size: its grey top-right corner is inside a 1920 x
    // 1080 area and beyond the edge of a smaller one.
    EXPECT_TRUE(near(pixelAt(1000, 950), backgroundBlue)) << show(pixelAt(1000, 950));
    EXPECT_TRUE(near(pixelAt(1450, 1000), full ? backgroundGrey : backgroundBlue)) << show(pixelAt(1450, 1000));
    // Underlay and overlay are stretched over the whole area.
    EXPECT_TRUE(near(pixelAt(1860, 1020), underlayGreen)) << show(pixelAt(1860, 1020));
    EXPECT_TRUE(near(pixelAt(1740, 1020), overlayMagenta)) << show(pixelAt(1740, 1020));

    // Scroller: its dots inside its box, nothing in the strip beneath it.
    EXPECT_GT(countPixels(39, 50, 1877, 200, [](Rgba p) { return !isBackground(p); }), 1000);
    EXPECT_EQ(countPixels(0, 10, 1920, 46, [](Rgba p) { return !isBackground(p); }), 0);

    // Track list: red labels inside its box, none left of it.
    EXPECT_GT(countPixels(185, 435, 857, 951, isBrightRed), 100);
    EXPECT_EQ(countPixels(60, 435, 180, 951, isBrightRed), 0);
    // Volume bar at full volume, beside the list.
    const Rgba bar = pixelAt(935.5f, 700);
    EXPECT_TRUE(bar.r > 120 && bar.r > bar.b && bar.g < 80) << show(bar);

    // Visualiser: the idle field of dim red boxes inside its box, nothing right of it,
    // and no title while nothing is current.
    EXPECT_GT(countPixels(1015, 204, 1844, 746, [](Rgba p) { return p.r > 12; }), 2000);
    EXPECT_EQ(countPixels(1848, 210, 1920, 740, [](Rgba p) { return !isBackground(p); }), 0);
    EXPECT_EQ(countPixels(1015, 204, 1844, 746, isBrightRed), 0);

    // Buttons: the play face (the hidden pause face shares its place), transparent
    // bands showing what lies beneath.
    const struct {
        float left, bottom;
    } places[] = {{448, 904}, {523, 913}, {381, 914}, {421, 865}, {421, 980},
                  {15, 1030}, {51, 1035}, {602, 928}, {277, 928}};
    for (const auto& place : places) {
        const Rgba face = pixelAt(place.left + 18, place.bottom + 12);
        EXPECT_TRUE(near(face, buttonYellow)) << place.left << ", " << place.bottom << ": " << show(face);
    }
    EXPECT_FALSE(near(pixelAt(448 + 2, 916), buttonYellow)) << show(pixelAt(450, 916));

    // The current track's title and length over the boxes.
    screen.player->current = 0;
    drawScreenFrame(screen);
    EXPECT_GT(countPixels(1015 + 100, 204 + 450, 1015 + 729, 204 + 530, isBrightRed), 50);
    EXPECT_EQ(countPixels(1015, 204, 1844, 600, isBrightRed), 0);

    // The about panel darkens everything beneath it, buttons included.
    screen.aboutPanel->startFadeIn();
    screen.aboutPanel->update(1000.0);
    drawScreenFrame(screen);
    const Rgba darkened = pixelAt(448 + 18, 904 + 12);
    EXPECT_LT(darkened.r, 100) << show(darkened);
    EXPECT_FALSE(near(pixelAt(1000, 950), backgroundBlue));

    // At the end of the exit fade the whole area is black.
    screen.exiting = true;
    screen.exitTimer = 1990.0;
    screen.exitShown = true; // a fade well under way
    drawScreenFrame(screen, 10.0);
    for (const auto& point : {Point2i(10, 10), Point2i(1000, 950), Point2i(1860, 1020), Point2i(460, 916)})
        EXPECT_TRUE(near(pixelAt(point.x, point.y), {0, 0, 0, 255}, 1)) << point.x << ", " << point.y;
    application.quitRequested = false;
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, ScreenPixels, ::testing::Values(Point2i(1280, 720), Point2i(1920, 1080)),
                         [](const ::testing::TestParamInfo<Point2i>& info) {
                             return std::to_string(info.param.x) + "x" + std::to_string(info.param.y);
                         });

TEST(PlayerScreen, LoadsItsPartsAndTheButtonsInSlotOrder) {
    resetGlState();
    ScreenWorkspace workspace;
    logOpen(workspace.file("log.html"), "test", "", "test");
    PlayerScreen screen;
    screen.load(workspace.soundSystem());
    logClose();
    EXPECT_FALSE(screen.active);
    EXPECT_EQ(screen.player->playList.size(), static_cast<size_t>(trackCount));
    EXPECT_EQ(screen.visualiser->source, workspace.soundSystem()->spectrum);
    EXPECT_EQ(screen.player->sound, workspace.soundSystem());
    EXPECT_NE(screen.scroller->getPendingText().find("Welcome to VELMORA Volume II."), std::string::npos);
    EXPECT_NE(readFile(workspace.file("log.html")).find("Notification: No default scroll file found.<br>"),
              std::string::npos);
    const float places[ButtonSlot::Count][2] = {{448, 904}, {448, 904}, {523, 913}, {381, 914}, {421, 865},
                                                {421, 980}, {15, 1030}, {51, 1035}, {602, 928}, {277, 928}};
    for (int i = 0; i < ButtonSlot::Count; ++i) {
        ASSERT_NE(screen.buttons[i], nullptr);
        EXPECT_EQ(screen.buttons[i]->rect.x, places[i][0]) << i;
        EXPECT_EQ(screen.buttons[i]->rect.y, places[i][1]) << i;
        EXPECT_EQ(screen.buttons[i]->state, i == ButtonSlot::Pause ? ButtonState::Hidden : ButtonState::Normal) << i;
    }
}

TEST(PlayerScreen, DefaultTextReplacesTheWelcome) {
    resetGlState();
    ScreenWorkspace workspace(true);
    PlayerScreen screen;
    screen.load(workspace.soundSystem());
    const std::string text = screen.scroller->getPendingText();
    EXPECT_NE(text.find("Greetings from the default file"), std::string::npos);
    EXPECT_EQ(text.find("Welcome"), std::string::npos);
    EXPECT_EQ(screen.scroller->text.find("Welcome"), std::string::npos);
}

TEST(PlayerScreen, KeysOpenAndCloseTheAboutPanelStartTheExitOrGoToThePlayer) {
    constexpr int down = Key::Down, f1 = Key::F1, f4 = Key::F4, leftAlt = Key::LeftAlt;
    struct Case {
        const char* what;
        bool active;
        bool panelShown;
        std::vector<int> held;
        bool fadingIn, fadingOut, exiting;
        int selected;
    } cases[] = {
        {"F1 opens the panel", true, false, {f1}, true, false, false, 0},
        {"Down moves the selection", true, false, {down}, false, false, false, 1},
        {"F1 with Down only opens the panel", true, false, {f1, down}, true, false, false, 0},
        {"any key closes an open panel", true, true, {down}, false, true, false, 0},
        {"Alt+F4 starts the exit", true, false, {leftAlt, f4}, false, false, true, 0},
        {"Alt+F4 also closes an open panel", true, true, {leftAlt, f4}, false, true, true, 0},
        {"nothing while the screen is hidden", false, false, {f1, down}, false, false, false, 0},
    };
    resetGlState();
    ScreenWorkspace workspace;
    for (const Case& c : cases) {
        PlayerScreen screen;
        screen.load(workspace.soundSystem());
        screen.active = c.active;
        if (c.panelShown) {
            screen.aboutPanel->startFadeIn();
            screen.aboutPanel->update(1000.0);
        }
        uint8_t keys[Application::keyCount] = {};
        for (int key : c.held)
            keys[key] = 1;
        screen.handleKeys(keys);
        EXPECT_EQ(screen.aboutPanel->fadingIn, c.fadingIn) << c.what;
        EXPECT_EQ(screen.aboutPanel->fadingOut, c.fadingOut) << c.what;
        EXPECT_EQ(screen.exiting, c.exiting) << c.what;
        EXPECT_EQ(screen.player->selected, c.selected) << c.what;
    }
}

TEST(PlayerScreen, ExitFadeLowersTheVolumeAndQuitsOnTheFirstFrameFrom2100Ms) {
    resetGlState();
    ScreenWorkspace workspace;
    PlayerScreen screen;
    screen.load(workspace.soundSystem());
    screen.active = true;
    screen.exiting = true;
    screen.volumeShown = 0.5f;
    application.quitRequested = false;
    // 100 ms frames drawn in full. The first one starts the fade: its time went by before
    // the click. Then the volume falls by 0.05 a frame, reaches 0 at 1000 ms and stays
    // there; the request comes with the 22nd frame.
    for (int frame = 1; frame <= 22; ++frame) {
        drawScreenFrame(screen, 100.0);
        const float expected = std::max(0.0f, 0.5f - 0.05f * (frame - 1));
        EXPECT_NEAR(screen.player->getVolume(), expected, 1e-5) << frame;
        EXPECT_EQ(application.quitRequested, frame >= 22) << frame;
    }
    EXPECT_EQ(screen.player->getVolume(), 0.0f);
    application.quitRequested = false;

    // Other frame lengths: the request comes on the first frame at or after 2100 ms
    // from the fade's first frame.
    struct Case {
        double dt;
        int quitFrame;
    } cases[] = {{700.0, 4}, {1050.0, 3}, {2099.0, 3}, {2100.0, 2}, {16.0, 133}};
    for (const Case& c : cases) {
        screen.exitTimer = 0.0;
        screen.exitShown = false;
        application.quitRequested = false;
        int frame = 0;
        while (!application.quitRequested && frame < 1000) {
            screen.advanceExit(c.dt);
            ++frame;
        }
        EXPECT_EQ(frame, c.quitFrame) << c.dt;
    }
    application.quitRequested = false;
}

TEST(PlayerScreen, RehearsedFramesLeaveNothingToBuildWhenTheScreenFirstShows) {
    resetGlState();
    ScreenWorkspace workspace;
    application.mouse = MouseState();
    application.mouse.x = application.width - 1;
    application.mouse.y = 0;
    const FrameGeometry g = frameGeometry(application.width, application.height);

    // The reference: a screen shown without rehearsal builds its composite on a frame
    // it shows.
    PlayerScreen plain;
    plain.load(workspace.soundSystem());
    plain.scroller->stepWait = unhurriedStepMs;
    plain.active = true;
    drawScreenFrame(plain, 0.0);
    const uint64_t buildsBefore = plain.layers.builds;
    drawScreenFrame(plain, 0.0);
    EXPECT_GT(plain.layers.builds, buildsBefore) << "the second frame shown builds";
    drawScreenFrame(plain, 0.0);
    const std::vector<Rgba> expected = readPixels(0, 0, application.width, application.height);

    PlayerScreen screen;
    screen.load(workspace.soundSystem());
    screen.scroller->stepWait = unhurriedStepMs;
    screen.active = true;
    EXPECT_FALSE(screen.rehearse(g.scale, g.origin, g.area)) << "an active screen is not rehearsed";
    EXPECT_EQ(screen.rehearsals, 0);
    screen.active = false;
    // The intro's first frames are long ones, over the loud opening of the first track;
    // the screen's animations do not run in them.
    application.timer.delta = 500.0;
    SpectrumData* spectrum = workspace.soundSystem()->spectrum;
    spectrum->spectrumLeft[0] = spectrum->spectrumRight[0] = 1.0f;
    int rehearsed = 0;
    while (screen.rehearse(g.scale, g.origin, g.area) && rehearsed < 10)
        ++rehearsed;
    EXPECT_EQ(rehearsed, PlayerScreen::rehearsalFrames);
    EXPECT_FALSE(screen.active) << "still not shown";
    EXPECT_EQ(screen.scroller->scrollPos, 0.0f) << "the scroller starts where it would without rehearsal";
    EXPECT_EQ(screen.timeDisplay->elapsed, 0.0);
    EXPECT_EQ(screen.visualiser->bars[0], 1.0f) << "the boxes keep their starting level";
    spectrum->spectrumLeft[0] = spectrum->spectrumRight[0] = 0.0f;
    EXPECT_TRUE(screen.layers.readyFor(g.area, g.scale, application.glGeneration));
    EXPECT_TRUE(screen.layers.listReady) << "the list's rows are in the composite";
    EXPECT_TRUE(screen.reuse.touched) << "what it drew is cleared away: the next frame draws every pixel";

    // Shown: nothing is built, and the first frame looks as the third one would.
    screen.active = true;
    const uint64_t builds = screen.layers.builds;
    drawScreenFrame(screen, 0.0);
    EXPECT_EQ(screen.layers.builds, builds);
    const std::vector<Rgba> shown = readPixels(0, 0, application.width, application.height);
    ASSERT_EQ(shown.size(), expected.size());
    int largest = 0;
    EXPECT_LT(differingPixels(shown, expected, 8, largest), int(shown.size() / 200))
        << "the first frame shown is the screen itself";
    EXPECT_FALSE(screen.rehearse(g.scale, g.origin, g.area));
}
