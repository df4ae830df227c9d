#pragma once
// The engine core: the one window with its OpenGL context, the keyboard and mouse
// state, the main loop, the frame timer and six function-pointer hooks through which
// the program's own logic runs. Exactly one instance exists, `application`; every
// member is used on the main thread only.

#include "engine/FrameTimer.h"
#include "engine/KeyCodes.h"

#include <cstdint>
#include <string>

struct SDL_Surface;
union SDL_Event;
struct SDL_keysym;

struct MouseState {
    bool left = false;   // SDL button 1 held
    bool right = false;  // SDL button 3 held
    bool middle = false; // SDL button 2 held
    int x = 0;           // pointer position in window pixels from the last motion, origin top-left
    int y = 0;
    int wheel = 0;       // +1 per notch up, -1 per notch down; never reset
};

// Exit statuses: a normal end (window closed, quit requested) and a failed start-up.
constexpr int exitNormal = 0;
constexpr int exitFailure = 1;

class Application {
public:
    static constexpr int keyCount = Key::Count; // every SDL 1.2 key number (engine/KeyCodes.h)

    uint8_t keys[keyCount];              // 1 while the key with that SDL code is held
    MouseState mouse;
    void (*keyboardHook)() = nullptr;    // after every key-down and key-up, keys already updated
    void (*mouseHook)() = nullptr;       // after every mouse-button event (wheel notches too)
    void (*frameHook)() = nullptr;       // once per pass of the main loop, before the swap; while
                                         // hidden it draws nothing (no swap follows) and only advances
    void (*shutdownHook)() = nullptr;    // once, from terminate
    void (*initHook)() = nullptr;        // once, when the window and GL state are ready
    void (*resizeHook)(int width, int height) = nullptr; // replaces the default viewport set-up
    bool fullscreen = false;
    bool quitRequested = false;          // ends the main loop at its next check
    FrameTimer timer;
    int width = 800;                     // window size as last passed to resize; height never 0
    int height = 600;
    int bitsPerPixel = 8;                // colour depth asked of SDL
    std::string title = "VUZuzedu";      // window caption
    SDL_Surface* screen = nullptr;       // video surface from the last SDL_SetVideoMode
    unsigned glGeneration = 0;           // bumped whenever a video-mode change lost the GL objects
    int frameRate = 0;                   // frames a second at most, set before run; 0: as fast as the
                                         // renderer allows (the swap paces the loop)
    bool hidden = false;                 // the window is not seen (minimised, unmapped, the application
                                         // inactive): passes draw nothing, swap nothing and wait for input
    uint64_t framesShown = 0;            // buffer swaps since the window opened

    Application();

    // Opens log.html and readies the timer; a machine without a counter ends the program.
    void create(const std::string& title, int width, int height, int bitsPerPixel, bool fullscreen);
    // Opens the window and runs the main loop; ends the process, never returns.
    [[noreturn]] int run();

    int openWindow();
    bool initGL();
    void resize(int width, int height);
    bool handleEvent(const SDL_Event& event); // true only for a quit event
    void toggleFullscreen();
    void requestQuit();
    void restartTimer();
    // Counts a held key as released until its next key-down: a chord that used it up
    // (Left Alt + Return) does not also pass it on when the other key is let go.
    void releaseKey(int key);
    void showCursor(bool show);

    // While the window is hidden a pass waits this long for input after its frame hook:
    // fades, crossfades and the next track step as finely as in drawn frames, at next
    // to no cost.
    static constexpr int hiddenPassMs = 10;

    // One pass of the main loop: events, timer tick, frame hook, swap, then the wait for
    // the next frame (-fps) or, while hidden, for input. False once the loop is over
    // (quit requested before the frame, or a quit event after it).
    bool loopPass();
    // Hands every pending event to handleEvent; true when one of them was a quit event.
    bool drainEvents();

    [[noreturn]] void shutdown(int status = exitNormal);
    [[noreturn]] void terminate(int status);

private:
    // Sets a video mode; on failure logs it and sets the previous mode again.
    bool changeVideoMode(int width, int height, uint32_t flags);
    // Notes whether the GL objects survived the last mode change (SDL 1.2 keeps the
    // context on X11 resizes, other drivers re-create it).
    void checkGlObjects();
    // Sets the held state of the modifier keys from a key event's own modifier state.
    void followModifiers(const SDL_keysym& key);
    // Follows the window's visibility from SDL's application-active state.
    void followVisibility(bool shown);
    // With a frame rate set, sleeps until the next frame is due.
    void paceFrame();
    uint32_t modeFlags = 0; // flags of the mode in force
    unsigned probeTexture = 0; // a 1 x 1 texture that exists while the GL context does
    int64_t lastPump = 0;   // platform counter at the last full event pump
    int64_t nextFrameDue = 0; // platform counter at which the next frame starts (frameRate); 0: now
};

extern Application application;
