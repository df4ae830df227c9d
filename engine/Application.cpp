#include "engine/Application.h"

#include "engine/GlHelpers.h"
#include "engine/HtmlLog.h"
#include "engine/Platform.h"

#include <SDL/SDL.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// engine/KeyCodes.h writes SDL 1.2's key numbers out; they must be SDL's own.
static_assert(int(Key::Return) == int(SDLK_RETURN) && int(Key::Escape) == int(SDLK_ESCAPE) &&
                  int(Key::Space) == int(SDLK_SPACE) && int(Key::Up) == int(SDLK_UP) &&
                  int(Key::Down) == int(SDLK_DOWN) && int(Key::Right) == int(SDLK_RIGHT) &&
                  int(Key::Left) == int(SDLK_LEFT) && int(Key::F1) == int(SDLK_F1) && int(Key::F4) == int(SDLK_F4) &&
                  int(Key::LeftAlt) == int(SDLK_LALT) && int(Key::LeftShift) == int(SDLK_LSHIFT) &&
                  int(Key::RightShift) == int(SDLK_RSHIFT) && int(Key::Count) > int(SDLK_LAST),
              "engine/KeyCodes.h names SDL 1.2's key numbers");

Application application;

Application::Application() { std::memset(keys, 0, sizeof keys); }

void Application::create(const std::string& newTitle, int newWidth, int newHeight, int newBitsPerPixel,
                         bool newFullscreen) {
    height = newHeight;
    width = newWidth;
    title = newTitle;
    fullscreen = newFullscreen;
    logOpen("log.html", "LOG", "", "RZ_Engine");
    bitsPerPixel = newBitsPerPixel;
    if (!timer.init())
        shutdown(exitFailure);
}

int Application::run() {
    openWindow();
    timer.start(); // the init hook's loading time does not count as the first frame
    while (loopPass()) {
    }
    shutdown(exitNormal);
}

int Application::openWindow() {
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        logFormatted("Couldn't initialize SDL: %s\n", SDL_GetError());
        terminate(exitFailure);
    }
    SDL_EnableUNICODE(1);

    int red = 8, green = 8, blue = 8;
    if (bitsPerPixel == 8) {
        red = 3; green = 3; blue = 2;
    } else if (bitsPerPixel == 15 || bitsPerPixel == 16) {
        red = 5; green = 5; blue = 5;
    }
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

    int displayWidth = 0, displayHeight = 0;
    platformDisplaySize(displayWidth, displayHeight); // remembered before any mode is set
    platformSetWindowIcon();                          // SDL takes the icon before the first mode
    // The caption too, so that the window never shows without its name: sdl12-compat maps
    // it as soon as the mode is set, and marks it with the program's process id.
    SDL_WM_SetCaption(title.c_str(), "openGL");

    modeFlags = fullscreen ? (SDL_FULLSCREEN | SDL_OPENGL) : (SDL_OPENGL | SDL_RESIZABLE);
    screen = SDL_SetVideoMode(width, height, bitsPerPixel, modeFlags);
    if (!screen) {
        logFormatted("Couldn't set GL mode: %s\n", SDL_GetError());
        terminate(exitFailure);
    }

    checkGlObjects();
    logFormatted("Screen BPP: %d\n", screen->format->BitsPerPixel);
    logFormatted("");
    logFormatted("Vendor     : %s\n", reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
    logFormatted("Renderer   : %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    logFormatted("Version    : %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    logFormatted("Extensions : %s\n", reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
    logFormatted("");
    // The mode's own size is the video surface's: sdl12-compat's SDL_GetVideoInfo reports
    // the desktop's size whatever the mode, classic SDL the mode's.
    logFormatted("RESOLUTION: requested %dx%d, got %dx%d", width, height, screen->w, screen->h);
    int value = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &value);
    logFormatted("SDL_GL_RED_SIZE: requested %d, got %d\n", red, value);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &value);
    logFormatted("SDL_GL_GREEN_SIZE: requested %d, got %d\n", green, value);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &value);
    logFormatted("SDL_GL_BLUE_SIZE: requested %d, got %d\n", blue, value);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &value);
    logFormatted("SDL_GL_DEPTH_SIZE: requested %d, got %d\n", 24, value);
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &value);
    logFormatted("SDL_GL_DOUBLEBUFFER: requested 1, got %d\n", value);
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &value);
    logFormatted("SDL_GL_STENCIL_SIZE: requested 8, got %d\n", value);
    logFormatted("");

    logFormatted("Title set to: %s", title.c_str());
    logFormatted(" --- Application started ---");

    initGL();
    if (initHook)
        initHook();
    return 0;
}

bool Application::initGL() {
    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    return true;
}

void Application::resize(int newWidth, int newHeight) {
    if (newHeight == 0)
        newHeight = 1;
    if (resizeHook) {
        resizeHook(newWidth, newHeight);
    } else {
        glViewport(0, 0, newWidth, newHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(60.0, static_cast<double>(newWidth) / newHeight, 0.1, 10000.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    width = newWidth;
    height = newHeight;
}

bool Application::changeVideoMode(int newWidth, int newHeight, uint32_t flags) {
    int oldWidth = screen ? screen->w : width;
    int oldHeight = screen ? screen->h : height;
    uint32_t oldFlags = modeFlags;
    SDL_Surface* surface = SDL_SetVideoMode(newWidth, newHeight, bitsPerPixel, flags);
    if (surface) {
        screen = surface;
        modeFlags = flags;
        checkGlObjects();
        return true;
    }
    logFormatted("Couldn't set GL mode: %s\n", SDL_GetError());
    screen = SDL_SetVideoMode(oldWidth, oldHeight, bitsPerPixel, oldFlags);
    if (!screen) {
        logFormatted("Couldn't set GL mode: %s\n", SDL_GetError());
        terminate(exitFailure); // no window at all: nothing left to draw into
    }
    checkGlObjects();
    return false;
}

void Application::checkGlObjects() {
    if (probeTexture != 0 && glIsTexture(probeTexture))
        return;
    ++glGeneration;
    GLuint name = 0;
    glGenTextures(1, &name);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, name);
    const unsigned char pixel[4] = {0, 0, 0, 0};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glBindTexture(GL_TEXTURE_2D, bound);
    probeTexture = name;
}

void Application::followModifiers(const SDL_keysym& key) {
    // When the window changes mode, SDL lets go of every key it knows to be held and then
    // learns the held ones back from the keyboard without a key-down: a Left Alt still
    // held would read as released. Each key event carries the modifiers held when it
    // happened; a modifier's own event carries them from before it, and sets that key.
    static constexpr struct {
        int key;
        int mask;
    } modifiers[] = {{SDLK_LSHIFT, KMOD_LSHIFT}, {SDLK_RSHIFT, KMOD_RSHIFT}, {SDLK_LCTRL, KMOD_LCTRL},
                     {SDLK_RCTRL, KMOD_RCTRL},   {SDLK_LALT, KMOD_LALT},     {SDLK_RALT, KMOD_RALT},
                     {SDLK_LMETA, KMOD_LMETA},   {SDLK_RMETA, KMOD_RMETA}};
    for (const auto& modifier : modifiers)
        if (key.sym != modifier.key)
            keys[modifier.key] = (key.mod & modifier.mask) ? 1 : 0;
}

bool Application::handleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_ACTIVEEVENT: {
        const char* what = (event.active.state & SDL_APPACTIVE)       ? "active "
                           : (event.active.state & SDL_APPMOUSEFOCUS) ? "mouse "
                                                                       : "input ";
        std::printf("app %s %sfocus\n", event.active.gain ? "gained" : "lost", what);
        if (event.active.state & SDL_APPACTIVE)
            followVisibility(event.active.gain != 0);
        break;
    }
    case SDL_KEYDOWN:
        logFormatted("key '%s' pressed.", SDL_GetKeyName(event.key.keysym.sym));
        followModifiers(event.key.keysym);
        if (event.key.keysym.sym >= 0 && event.key.keysym.sym < keyCount)
            keys[event.key.keysym.sym] = 1;
        if (keyboardHook)
            keyboardHook();
        break;
    case SDL_KEYUP:
        followModifiers(event.key.keysym);
        if (event.key.keysym.sym >= 0 && event.key.keysym.sym < keyCount)
            keys[event.key.keysym.sym] = 0;
        if (keyboardHook)
            keyboardHook();
        break;
    case SDL_MOUSEMOTION:
        mouse.x = event.motion.x;
        mouse.y = event.motion.y;
        break;
    case SDL_MOUSEBUTTONDOWN:
        switch (event.button.button) {
        case SDL_BUTTON_LEFT: mouse.left = true; break;
        case SDL_BUTTON_MIDDLE: mouse.middle = true; break;
        case SDL_BUTTON_RIGHT: mouse.right = true; break;
        case SDL_BUTTON_WHEELDOWN: mouse.wheel -= 1; break;
        default: break;
        }
        if (mouseHook)
            mouseHook();
        break;
    case SDL_MOUSEBUTTONUP:
        switch (event.button.button) {
        case SDL_BUTTON_LEFT: mouse.left = false; break;
        case SDL_BUTTON_MIDDLE: mouse.middle = false; break;
        case SDL_BUTTON_RIGHT: mouse.right = false; break;
        case SDL_BUTTON_WHEELUP: mouse.wheel += 1; break;
        default: break;
        }
        if (mouseHook)
            mouseHook();
        break;
    case SDL_QUIT: return true;
    case SDL_VIDEORESIZE: {
        int w = event.resize.w, h = event.resize.h;
        if (changeVideoMode(w, h, SDL_OPENGL | SDL_RESIZABLE)) {
            resize(w, h);
            logFormatted("Window resized to: (%d, %d)", w, h);
        }
        break;
    }
    default: break;
    }
    return false;
}

void Application::toggleFullscreen() {
    fullscreen = !fullscreen;
    bool changed;
    if (fullscreen) {
        int displayWidth = 0, displayHeight = 0;
        platformDisplaySize(displayWidth, displayHeight);
        changed = changeVideoMode(displayWidth, displayHeight, SDL_FULLSCREEN | SDL_OPENGL | SDL_HWSURFACE);
        if (changed)
            logFormatted("Fullscreen mode activated");
    } else {
        changed = changeVideoMode(width, height, SDL_HWSURFACE | SDL_OPENGL | SDL_RESIZABLE);
        if (changed)
            logFormatted("Window mode activated");
    }
    if (!changed)
        fullscreen = !fullscreen; // the previous mode is back in force
    initGL();
    const int w = screen->w, h = screen->h; // the new mode's size (see openWindow)
    resize(w, h);
    logFormatted("Window resized to: (%d, %d)", w, h);
}

void Application::requestQuit() { quitRequested = true; }

void Application::restartTimer() { timer.start(); }

void Application::releaseKey(int key) {
    if (key >= 0 && key < keyCount)
        keys[key] = 0;
}

void Application::showCursor(bool show) { platformShowCursor(show); }

bool Application::drainEvents() {
    // SDL's pump costs several system calls even when nothing happened; pump only when the
    // window system has input, and at least every pumpIntervalMs whatever it says.
    constexpr int64_t pumpIntervalNs = 50'000'000; // 50 ms
    int64_t now = platformCounter();
    if (platformInputPending() || now - lastPump >= pumpIntervalNs) {
        SDL_PumpEvents();
        lastPump = now;
    }
    bool quitSeen = false;
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0)
        if (handleEvent(event))
            quitSeen = true;
    return quitSeen;
}

bool Application::loopPass() {
    bool quitSeen = drainEvents();
    if (quitRequested)
        return false;
    timer.tick();
    if (frameHook)
        frameHook();
    if (hidden) {
        // Nobody sees a frame: none is swapped, and the pass sleeps until the window
        // system has something for the program or the next step of the sound is due.
        if (!quitSeen)
            platformWaitForInput(platformCounter() + int64_t(timer.ticksPerMs) * hiddenPassMs);
        return !quitSeen;
    }
    SDL_GL_SwapBuffers();
    ++framesShown;
    if (!quitSeen)
        paceFrame();
    return !quitSeen;
}

void Application::followVisibility(bool shown) {
    if (hidden == !shown)
        return;
    hidden = !shown;
    nextFrameDue = 0;
    // The frame count tells how many frames were drawn up to here: the same number at
    // "hidden" and at the next "shown" says that none was drawn in between.
    const std::string frames = std::to_string(framesShown);
    if (hidden)
        logFormatted("Window hidden after frame %s: nothing is drawn until it is shown again\n", frames.c_str());
    else
        logFormatted("Window shown after frame %s: drawing again\n", frames.c_str());
}

void Application::paceFrame() {
    if (frameRate <= 0)
        return;
    const int64_t period = int64_t(timer.ticksPerMs) * 1000 / frameRate;
    const int64_t now = platformCounter();
    // Each frame is due one period after the one before, so that the rate holds however
    // long the frames take; a frame later than a whole period starts the count afresh
    // instead of hurrying the next ones to catch up.
    if (nextFrameDue == 0 || now - nextFrameDue > period)
        nextFrameDue = now;
    else if (now < nextFrameDue)
        platformSleepUntil(nextFrameDue);
    nextFrameDue += period;
}

void Application::shutdown(int status) {
    if (fullscreen) {
        platformRestoreDisplayMode();
        platformShowCursor(true);
    }
    terminate(status);
}

void Application::terminate(int status) {
    logFormatted("Application terminating...");
    if (shutdownHook)
        shutdownHook();
    logClose();
    SDL_Quit();
    std::fflush(stdout);
    std::exit(status);
}
