#include "app/Lifecycle.h"

#include "app/CommandLine.h"
#include "app/Intro.h"
#include "app/MediaControls.h"
#include "app/Player.h"
#include "app/PlayerScreen.h"
#include "app/Visualiser.h"
#include "audio/SoundSystem.h"
#include "engine/Application.h"
#include "engine/GlHelpers.h"
#include "engine/KeyCodes.h"
#include "render/DesignSpace.h"

#include <GL/gl.h>

SoundSystem* soundSystem = nullptr;
PlayerScreen* playerScreen = nullptr;
Intro* intro = nullptr;
MediaControls* mediaControls = nullptr;
Point2i drawingArea;
Frustum camera;

namespace {

constexpr int startTrack = 0;

// The GL generation the screens' textures and fonts were last built in: a mode change
// that kept the GL context needs no rebuild.
unsigned resourcesGeneration = 0;

double unseenMs = 0.0; // ms the window has been hidden since its last drawn frame

// A pass while the window is hidden. The listener hears everything go on as in drawn
// frames: the player's fades, crossfades and the next track, an exit's fade and quit.
// What only a picture needs stands still: no spectrum is captured, and the scroller,
// the time display, the about panel and the intro keep their time and go on from where
// they were when the window is shown again (a scroller that leapt by minutes would
// show text the listener never saw come in). Nothing is drawn.
void advanceUnseen(double dt) {
    if (startPaused)
        return;
    playerScreen->player->update(dt);
    mediaControls->publish(*playerScreen->player); // the desktop's panel goes on following it
    if (playerScreen->exiting)
        playerScreen->advanceExit(dt);
    playerScreen->windowTouched(); // the window shows nothing of the last frame: the next draws every pixel
    unseenMs += dt;
}

// The first drawn pass after the window was hidden: the spectrum boxes, whose levels
// stood still, fall at once to where they would be now (a rising bar jumps up anyway).
void catchUpAfterHidden() {
    if (unseenMs <= 0.0)
        return;
    if (playerScreen->visualiser)
        playerScreen->visualiser->update(unseenMs);
    unseenMs = 0.0;
}

// The first Space on the waiting screen of "-pause": the show begins.
void leaveWaitingScreen() {
    application.restartTimer();
    startPaused = false;
    playerScreen->player->startAt(startTrack);
}

} // namespace

Point2i fitDrawingArea(int width, int height) {
    int c = static_cast<int>(height * drawingAspect);
    if (c <= width)
        return {c, height};
    return {width, static_cast<int>(width / drawingAspect)};
}

Point2i drawingAreaOrigin(Point2i area, int windowWidth, int windowHeight) {
    int dx = windowWidth - area.x, dy = windowHeight - area.y;
    return {dx > 0 ? dx / 2 : 0, dy > 0 ? dy / 2 : 0};
}

void appInit() {
    glClearStencil(0);
    camera.set(-0.8f, 0.8f, 0.45f, -0.45f, 0.5f, 1100.0f);
    setSwapInterval(useVsync ? 1 : 0);
    application.showCursor(false);
    soundSystem = new SoundSystem();
    soundSystem->fileFolder = "."; // the disk folder: no track's file is opened outside it
    soundSystem->init(); // a sound system that did not start stays silent; the program goes on
    playerScreen = new PlayerScreen();
    drawingArea = {application.width, application.height};
    playerScreen->load(soundSystem);
    resourcesGeneration = application.glGeneration;
    if (playIntro) {
        intro = new Intro();
    } else {
        playerScreen->show();
        application.showCursor(true);
    }
    appResize(drawingArea.x, drawingArea.y);
    if (!startPaused && playIntro)
        playerScreen->player->startAt(startTrack);
    mediaControls = new MediaControls();
    mediaControls->start(application.title); // without a session bus the program goes on
}

void appFrame() {
    appMediaCommands(); // the waiting screen takes Play too; a hidden window takes every command
    if (soundSystem)
        soundSystem->captureSpectrum(!application.hidden); // only the visualiser shows it
    if (application.hidden) {
        advanceUnseen(application.timer.delta);
        return;
    }
    glClearColor(0, 0, 0, 0);
    // When the player screen's frame covers the whole window, clearing the colour first
    // would only cost a pass.
    const bool covered =
        !startPaused && playerScreen && playerScreen->coversWindow(drawingArea, application.width, application.height);
    clearDepth(!covered);
    if (startPaused)
        return;

    Matrix4 projection = camera.projection;
    projection.transpose();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glLoadMatrixf(projection.m);
    glMatrixMode(GL_MODELVIEW);

    const Point2i origin = drawingAreaOrigin(drawingArea, application.width, application.height);
    const Vector2 scale = designScale(drawingArea);
    glViewport(origin.x, origin.y, drawingArea.x, drawingArea.y);
    glLoadIdentity();
    double dt = application.timer.delta;

    playerScreen->player->update(dt);
    catchUpAfterHidden();
    mediaControls->publish(*playerScreen->player);
    if (playerScreen->active)
        playerScreen->drawFrame(scale, origin, drawingArea, covered);
    if (intro) {
        if (intro->revealed && !playerScreen->active) {
            playerScreen->show();
            application.showCursor(true);
        }
        if (intro->running) {
            // While the intro is still blank, the player screen's first frames are drawn
            // unseen and cleared away, so that showing it later does not stall.
            const bool rehearsed = intro->blank() && playerScreen->rehearse(scale, origin, drawingArea);
            // Only the intro draws after the player screen: without it nothing reads this clear.
            clearDepth(rehearsed);
            intro->update(dt);
            intro->draw(scale, origin, drawingArea);
            playerScreen->windowTouched(); // its fades lie over the player screen
        }
    }
}

void appResize(int width, int height) {
    drawingArea = fitDrawingArea(width, height);
    if (playerScreen)
        playerScreen->windowTouched(); // new buffers: the next frame draws every pixel
    if (application.glGeneration == resourcesGeneration)
        return; // the GL context survived the mode change: every texture and font is still there
    resourcesGeneration = application.glGeneration;
    if (intro && intro->running)
        intro->reload();
    if (playerScreen)
        playerScreen->reload();
}

void appKeyboard() {
    const uint8_t* keys = application.keys;
    if (keys[Key::LeftAlt] && keys[Key::Return]) {
        application.toggleFullscreen();
        // The chord's Return is used up: letting go of Alt before it does not also play
        // the selected track.
        application.releaseKey(Key::Return);
        return;
    }
    if (startPaused) {
        // The waiting screen answers Space and nothing else, even where the player
        // screen is already shown behind it ("-skipintro").
        if (keys[Key::Space]) {
            leaveWaitingScreen();
            application.releaseKey(Key::Space); // that press starts the music; it does not pause it
        }
        return;
    }
    if (intro && intro->running) {
        if (keys[Key::Escape] && !intro->revealed)
            intro->skip();
        return;
    }
    playerScreen->handleKeys(keys);
    // A held Space toggles once: the key events of other keys while it is down find it up.
    application.releaseKey(Key::Space);
}

void appMediaCommands() {
    for (const MediaCommand& command : mediaControls->takeCommands()) {
        if (command.kind == MediaCommand::Quit) {
            // The exit fade belongs to the player screen; before it is shown, Quit ends
            // the program at once, as the window's close button does.
            if (playerScreen->active && !startPaused && !(intro && intro->running))
                playerScreen->startExit();
            else
                application.requestQuit();
        } else if (startPaused) {
            if (command.kind == MediaCommand::Play || command.kind == MediaCommand::PlayPause)
                leaveWaitingScreen();
        } else if (!(intro && intro->running) && playerScreen->active) {
            MediaControls::apply(command, *playerScreen);
        }
    }
}

void appMouse() {
    if (startPaused)
        return; // the black waiting screen has nothing to click, though "-skipintro" loaded the player screen
    MouseState mouse = application.mouse;
    playerScreen->handleMouse(mouse);
}

void appShutdown() {
    delete mediaControls;
    mediaControls = nullptr;
    delete playerScreen;
    playerScreen = nullptr;
    delete soundSystem;
    soundSystem = nullptr;
    delete intro;
    intro = nullptr;
}

void registerHooks() {
    application.keyboardHook = appKeyboard;
    application.mouseHook = appMouse;
    application.frameHook = appFrame;
    application.resizeHook = appResize;
    application.initHook = appInit;
    application.shutdownHook = appShutdown;
}
