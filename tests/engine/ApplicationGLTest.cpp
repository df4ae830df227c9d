// The application object in its real window (opened by the GL test harness).
#include "engine/Application.h"
#include "engine/GlHelpers.h"
#include "engine/HtmlLog.h"
#include "support/GlTestSupport.h"
#include "support/TestSupport.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>
#include <GL/gl.h>
#include <GL/glx.h> // after gtest: Xlib defines None

#include <cmath>
#include <cstring>
#include <vector>

using testing_support::readFile;
using testing_support::TempDir;

namespace {

// Drives the global application object directly. Hand-made SDL events go through handleEvent,
// loopPass runs one pass of the main loop, and resize, toggleFullscreen, setSwapInterval and
// clearDepth act on the GL window the harness has opened. Every hook set by the fixture appends a
// line to the shared calls vector, so a test checks what the application handed to its hooks, in
// what order, and what it wrote to a fresh log.html. TearDown removes the hooks, clears
// quitRequested, closes the log and drains SDL's queue. Tests that change keys, the mouse state,
// the window size or the clear colour restore these themselves.
std::vector<std::string> calls; // what the hooks saw, in order

// Only the type and keysym.sym are set; mod stays KMOD_NONE, so the application sees no modifier
// held unless a test sets one.
SDL_Event keyEvent(Uint8 type, SDLKey key) {
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.keysym.sym = key;
    return e;
}

// The position is fixed at (5, 6), so the mouse test can check that button events leave the
// pointer where motion put it.
SDL_Event buttonEvent(Uint8 type, Uint8 button) {
    SDL_Event e{};
    e.type = type;
    e.button.type = type;
    e.button.button = button;
    e.button.x = 5;
    e.button.y = 6;
    return e;
}

struct HookedApplication : testing::Test {
    TempDir dir;
    // The hooks capture nothing and read the global application when they are called, so each
    // entry records the state exactly as that event left it.
    void SetUp() override {
        calls.clear();
        logOpen(dir.file("log.html"), "LOG", "", "RZ_Engine");
        application.keyboardHook = [] {
            calls.push_back("keys 97=" + std::to_string(application.keys[SDLK_a]));
        };
        application.mouseHook = [] {
            calls.push_back("mouse left=" + std::to_string(application.mouse.left) +
                            " wheel=" + std::to_string(application.mouse.wheel));
        };
        application.frameHook = [] { calls.push_back("frame"); };
    }
    // resizeHook is cleared even though SetUp never sets it, because the resize test installs one.
    void TearDown() override {
        application.keyboardHook = nullptr;
        application.mouseHook = nullptr;
        application.frameHook = nullptr;
        application.resizeHook = nullptr;
        application.quitRequested = false;
        logClose();
        // Drops events still queued, whether pushed by a test or raised by a mode change, so none
        // of them reaches the next test's loopPass.
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }
    std::string log() { return readFile(dir.file("log.html")); }
};

} // namespace

TEST_F(HookedApplication, KeysAreRecordedLoggedOnPressAndHandedToTheHook) {
    // On the release the hook runs again, with keys[SDLK_a] already back to 0.
    EXPECT_FALSE(application.handleEvent(keyEvent(SDL_KEYDOWN, SDLK_a)));
    EXPECT_EQ(application.keys[SDLK_a], 1);
    EXPECT_FALSE(application.handleEvent(keyEvent(SDL_KEYUP, SDLK_a)));
    EXPECT_EQ(application.keys[SDLK_a], 0);
    application.handleEvent(keyEvent(SDL_KEYDOWN, SDLK_F4));
    application.handleEvent(keyEvent(SDL_KEYDOWN, SDLK_LALT));
    // keys is indexed by the raw SDLKey value; in SDL 1.2, SDLK_F4 is 285 and SDLK_LALT is 308.
    EXPECT_EQ(application.keys[285], 1);
    EXPECT_EQ(application.keys[308], 1);
    application.handleEvent(keyEvent(SDL_KEYUP, SDLK_F4));
    application.handleEvent(keyEvent(SDL_KEYUP, SDLK_LALT));

    // There is one entry for each of the six events: the four F4 and Alt events call the hook too,
    // each time with a at 0.
    EXPECT_EQ(calls, (std::vector<std::string>{"keys 97=1", "keys 97=0", "keys 97=0", "keys 97=0", "keys 97=0",
                                               "keys 97=0"}));
    std::string text = log();
    EXPECT_NE(text.find("key 'a' pressed.<br>key 'f4' pressed.<br>key 'left alt' pressed.<br>"), std::string::npos);
    EXPECT_EQ(text.find("pressed.<br>key 'a'"), std::string::npos); // a release writes nothing
}

// A window's mode change makes SDL release every held key (events with no scan code)
// and learn the held ones back without key-downs; the next key event's modifier state
// still says what is held.
TEST_F(HookedApplication, ModifiersFollowEachKeyEventsOwnModifierState) {
    application.handleEvent(keyEvent(SDL_KEYDOWN, SDLK_LALT));
    ASSERT_EQ(application.keys[SDLK_LALT], 1);
    application.handleEvent(keyEvent(SDL_KEYUP, SDLK_LALT)); // SDL's release at the mode change
    ASSERT_EQ(application.keys[SDLK_LALT], 0);
    SDL_Event press = keyEvent(SDL_KEYDOWN, SDLK_RETURN);
    press.key.keysym.mod = KMOD_LALT; // Alt is still down on the keyboard
    calls.clear();
    application.keyboardHook = [] { calls.push_back("alt=" + std::to_string(application.keys[SDLK_LALT])); };
    // The press's mod says left Alt is held, so keys[SDLK_LALT] is set back to 1 before the hook
    // runs, and the hook records alt=1.
    application.handleEvent(press);
    EXPECT_EQ(application.keys[SDLK_LALT], 1);
    EXPECT_EQ(application.keys[SDLK_RETURN], 1);
    SDL_Event release = keyEvent(SDL_KEYUP, SDLK_RETURN);
    release.key.keysym.mod = KMOD_NONE; // Alt went up in between, unheard
    // With mod at KMOD_NONE, this release of Return clears keys[SDLK_LALT] as well, and the hook
    // records alt=0.
    application.handleEvent(release);
    EXPECT_EQ(application.keys[SDLK_LALT], 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"alt=1", "alt=0"})) << "the hook sees Alt as the event found it";

    // A modifier's own event carries the modifiers from before it: it sets its own key.
    SDL_Event shift = keyEvent(SDL_KEYDOWN, SDLK_LSHIFT);
    // The Shift press carries no modifier bits, yet keys[SDLK_LSHIFT] becomes 1: a key's own event
    // sets that key whatever mod says.
    application.handleEvent(shift);
    EXPECT_EQ(application.keys[SDLK_LSHIFT], 1);
    SDL_Event a = keyEvent(SDL_KEYDOWN, SDLK_a);
    a.key.keysym.mod = KMOD_LSHIFT;
    application.handleEvent(a);
    // KMOD_LSHIFT keeps the left Shift held and leaves the right one at 0, so each side follows
    // its own modifier bit.
    EXPECT_EQ(application.keys[SDLK_LSHIFT], 1);
    EXPECT_EQ(application.keys[SDLK_RSHIFT], 0);
    // TearDown leaves keys alone, so they are zeroed here to keep Shift from staying held in later
    // tests.
    std::memset(application.keys, 0, sizeof application.keys);
}

TEST_F(HookedApplication, MouseButtonsAndWheelNotches) {
    // Resets the mouse state so no button or wheel value from an earlier test carries over.
    application.mouse = MouseState{};
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 321;
    motion.motion.y = 123;
    application.handleEvent(motion);
    EXPECT_EQ(application.mouse.x, 321);
    EXPECT_EQ(application.mouse.y, 123);
    EXPECT_TRUE(calls.empty()); // motion alone never calls the mouse hook

    application.handleEvent(buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
    application.handleEvent(buttonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT));
    EXPECT_EQ(application.mouse.x, 321); // button events do not move the pointer

    // One notch up: press and release of button 4; one notch down: button 5.
    application.handleEvent(buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELUP));
    application.handleEvent(buttonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_WHEELUP));
    application.handleEvent(buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELDOWN));
    application.handleEvent(buttonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_WHEELDOWN));
    application.handleEvent(buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELDOWN));
    application.handleEvent(buttonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_WHEELDOWN));

    // The eight button events give eight hook calls. Traced from these values, wheel becomes 1
    // when the up notch is released, drops to 0 when the first down notch is pressed, and drops to
    // -1 when the second one is pressed; the releases in between leave it unchanged.
    EXPECT_EQ(calls, (std::vector<std::string>{"mouse left=1 wheel=0", "mouse left=0 wheel=0", "mouse left=0 wheel=0",
                                               "mouse left=0 wheel=1", "mouse left=0 wheel=0", "mouse left=0 wheel=0",
                                               "mouse left=0 wheel=-1", "mouse left=0 wheel=-1"}));

    // Right and middle buttons are checked only in the mouse state; calls is not examined again.
    application.handleEvent(buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT));
    application.handleEvent(buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE));
    EXPECT_TRUE(application.mouse.right);
    EXPECT_TRUE(application.mouse.middle);
    application.handleEvent(buttonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT));
    application.handleEvent(buttonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE));
    EXPECT_FALSE(application.mouse.right);
    EXPECT_FALSE(application.mouse.middle);
}

TEST_F(HookedApplication, QuitEventEndsTheLoopAfterThatPassesFrame) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // The quit is queued ahead of the key, yet the key still reaches its hook and the frame is
    // drawn; loopPass reports false only after that.
    SDL_PushEvent(&quit);
    SDL_Event key = keyEvent(SDL_KEYDOWN, SDLK_a);
    SDL_PushEvent(&key);
    EXPECT_FALSE(application.loopPass());
    EXPECT_EQ(calls, (std::vector<std::string>{"keys 97=1", "frame"}));
    // No key-up followed the press, so a is released here by hand.
    application.keys[SDLK_a] = 0;
}

TEST_F(HookedApplication, RequestQuitEndsTheLoopBeforeTheNextTickAndFrame) {
    // The timer is started before the first pass so that this pass's tick has a start to measure
    // from.
    application.timer.start();
    EXPECT_TRUE(application.loopPass());
    double elapsed = application.timer.elapsed;
    application.requestQuit();
    EXPECT_FALSE(application.loopPass());
    // elapsed is unchanged and calls holds only the first pass's frame, so after requestQuit the
    // second pass neither ticks nor draws.
    EXPECT_EQ(application.timer.elapsed, elapsed);
    EXPECT_EQ(calls, (std::vector<std::string>{"frame"}));
}

TEST_F(HookedApplication, DefaultResizeSetsViewportAndPerspective) {
    int oldWidth = application.width, oldHeight = application.height;
    // Traced from the expected matrix: aspect 800 / 600 = 4 / 3, a 60-degree vertical field (f = 1
    // / tan 30° ≈ 1.732, so p[0] ≈ 1.299), near plane 0.1 and far plane 10000.
    application.resize(800, 600);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 800);
    EXPECT_EQ(viewport[3], 600);
    GLfloat p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    // The projection matrix is read column-major, so p[10] and p[14] are the two depth terms of a
    // standard perspective matrix.
    float f = 1.0f / std::tan(30.0f * 3.14159265f / 180.0f);
    EXPECT_NEAR(p[0], f / (800.0f / 600.0f), 1e-4);
    EXPECT_NEAR(p[5], f, 1e-4);
    EXPECT_NEAR(p[10], -(10000.0f + 0.1f) / (10000.0f - 0.1f), 1e-4);
    EXPECT_NEAR(p[14], -2.0f * 10000.0f * 0.1f / (10000.0f - 0.1f), 1e-4);

    application.resize(640, 0); // height 0 is taken as 1
    EXPECT_EQ(application.height, 1);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[3], 1);

    std::vector<std::pair<int, int>> seen;
    // The hook lambda captures nothing, so it reaches this test's local vector through a static
    // pointer.
    static std::vector<std::pair<int, int>>* hookSeen;
    hookSeen = &seen;
    application.resizeHook = [](int w, int h) { hookSeen->push_back({w, h}); };
    // The hook receives the corrected height of 1, not the 0 that was passed in.
    application.resize(1000, 0);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1000, 1}}));
    // Restores the size the harness opened; the resize hook stays in place until TearDown clears
    // it.
    application.resize(oldWidth, oldHeight);
}

TEST_F(HookedApplication, ToggleFullscreenUsesTheDisplaySizeBothWays) {
    // Forcing false makes the first toggle go to full screen, whatever state an earlier test left
    // behind.
    application.fullscreen = false;
    application.toggleFullscreen();
    EXPECT_TRUE(application.fullscreen);
    EXPECT_EQ(application.width, 1920); // the test X server's screen
    EXPECT_EQ(application.height, 1080);
    EXPECT_EQ(application.screen->w, 1920);

    application.toggleFullscreen(); // back to a window of the display's size, not the old one
    EXPECT_FALSE(application.fullscreen);
    EXPECT_EQ(application.screen->w, 1920);
    EXPECT_EQ(application.screen->h, 1080);
    EXPECT_FALSE(application.screen->flags & SDL_FULLSCREEN);

    std::string text = log();
    // Each search starts at the previous hit, so the lines must appear in this order: full screen,
    // resize, window mode, resize again.
    size_t full = text.find("Fullscreen mode activated<br>");
    size_t resized = text.find("Window resized to: (1920, 1080)<br>", full);
    size_t window = text.find("Window mode activated<br>", resized);
    EXPECT_NE(full, std::string::npos);
    EXPECT_NE(resized, std::string::npos);
    EXPECT_NE(window, std::string::npos);
    EXPECT_NE(text.find("Window resized to: (1920, 1080)<br>", window), std::string::npos);

    // The new context draws over the whole window (the driver may take a swap to see
    // the window's new size).
    bool green = false;
    // (1900, 1000) lies outside a 1280 x 720 viewport, so a green pixel there shows that the new
    // context's viewport covers the full 1920 x 1080. Up to 20 frames are cleared and swapped
    // before giving up.
    for (int attempt = 0; attempt < 20 && !green; ++attempt) {
        testing_support::resetGlState();
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        green = testing_support::readPixel(1900, 1000).g == 255;
        SDL_GL_SwapBuffers();
    }
    EXPECT_TRUE(green);

    SDL_Event resize{};
    resize.type = SDL_VIDEORESIZE;
    resize.resize.w = 1280;
    resize.resize.h = 720;
    // A VIDEORESIZE event brings the window back to 1280 x 720 for the tests that follow, and the
    // change is logged.
    application.handleEvent(resize);
    EXPECT_EQ(application.width, 1280);
    EXPECT_EQ(application.screen->h, 720);
    EXPECT_NE(log().find("Window resized to: (1280, 720)<br>"), std::string::npos);
}

TEST_F(HookedApplication, SwapIntervalAnswersWhatTheScreenAdvertises) {
    // Xvfb's screen advertises no swap control (there is no vertical blank to wait for),
    // although the client library lists GLX_MESA_swap_control: only the screen's list counts.
    Display* display = glXGetCurrentDisplay();
    ASSERT_NE(display, nullptr);
    // The trailing space in the first search matches only a listed name that ends in _swap_control
    // and is followed by another name, so a longer name such as one ending in _swap_control_tear
    // does not count.
    std::string screenExtensions = glXQueryExtensionsString(display, DefaultScreen(display));
    bool advertised = screenExtensions.find("_swap_control ") != std::string::npos ||
                      screenExtensions.find("GLX_EXT_swap_control") != std::string::npos;
    // Turning the interval off and turning it on must both report the same answer, which follows
    // the screen's list.
    EXPECT_EQ(setSwapInterval(0), advertised);
    EXPECT_EQ(setSwapInterval(1), advertised);
}

TEST_F(HookedApplication, GlGenerationTellsWhetherTexturesSurvivedAModeChange) {
    auto makeTexture = [] {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        const unsigned char pixel[4] = {255, 0, 0, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        glBindTexture(GL_TEXTURE_2D, 0);
        return name;
    };
    auto resizeEvent = [](int w, int h) {
        SDL_Event e{};
        e.type = SDL_VIDEORESIZE;
        e.resize.w = w;
        e.resize.h = h;
        application.handleEvent(e);
    };
    GLuint texture = makeTexture();

    // A windowed resize keeps SDL's GL context on X11: the program may skip its rebuild.
    unsigned before = application.glGeneration;
    resizeEvent(1000, 700);
    EXPECT_EQ(application.glGeneration, before);
    EXPECT_TRUE(glIsTexture(texture));

    // Whatever the full-screen switches do, the generation says whether the objects are there.
    for (int step = 0; step < 2; ++step) {
        before = application.glGeneration;
        application.toggleFullscreen();
        bool kept = glIsTexture(texture) == GL_TRUE;
        EXPECT_EQ(application.glGeneration == before, kept) << "switch " << step;
        if (!kept)
            texture = makeTexture();
    }
    // Back at 1280 x 720 after a windowed resize, the texture (kept or remade) must still exist;
    // it is then deleted.
    resizeEvent(1280, 720);
    EXPECT_TRUE(glIsTexture(texture));
    glDeleteTextures(1, &texture);
}

TEST_F(HookedApplication, ClearDepthClearsDepthAndStencilAndColourOnlyWhenAsked) {
    // These are the clear values that clearDepth's clears are expected to leave: blue colour,
    // depth 1, stencil 0.
    glClearColor(0, 0, 1, 1);
    glClearDepth(1.0);
    glClearStencil(0);
    auto scribble = [] { // red, depth 0.25 and stencil 1 over the whole viewport
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        glDepthMask(GL_TRUE);
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_ALWAYS, 1, 0xff);
        glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        // glOrtho with near -1 and far 1 maps eye z 0.5 to normalised z -0.5, and window depth
        // (-0.5 + 1) / 2 = 0.25.
        glTranslatef(0, 0, 0.5f); // window depth 0.25
        glColor3f(1, 0, 0);
        drawUnitQuad();
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopAttrib();
    };
    auto read = [](float& depth, GLubyte& stencil, GLubyte rgb[3]) {
        // Pixel (10, 10) lies inside the full-window viewport set below, so all three reads see
        // the quad.
        glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        glReadPixels(10, 10, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
        glReadPixels(10, 10, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    };
    // An earlier test may have left a smaller viewport, so it is set to cover the whole window
    // here.
    glViewport(0, 0, application.width, application.height);
    float depth = 0.0f;
    GLubyte stencil = 0, rgb[3] = {};
    scribble();
    read(depth, stencil, rgb);
    ASSERT_NEAR(depth, 0.25f, 0.01f); // the scribble took: the clears below have something to clear
    ASSERT_EQ(stencil, 1);
    ASSERT_EQ(rgb[0], 255);

    // With no argument, depth returns to 1 and stencil to 0, while the red colour stays.
    clearDepth();
    read(depth, stencil, rgb);
    EXPECT_FLOAT_EQ(depth, 1.0f);
    EXPECT_EQ(stencil, 0);
    EXPECT_EQ(rgb[0], 255) << "the colour stays";
    EXPECT_EQ(rgb[2], 0);

    scribble();
    // With true, the colour is cleared as well, to the blue clear colour: red reads 0 and blue
    // reads 255.
    clearDepth(true);
    read(depth, stencil, rgb);
    EXPECT_FLOAT_EQ(depth, 1.0f);
    EXPECT_EQ(stencil, 0);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[2], 255);
    // Restores black as the clear colour for the tests that follow.
    glClearColor(0, 0, 0, 0);
}
