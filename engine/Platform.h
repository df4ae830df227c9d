#pragma once
// Every operating-system service the program needs beside SDL, OpenGL and GLU.
// One implementation per platform (PlatformLinux.cpp here); nothing else in the
// program asks the operating system directly.

#include <cstdint>

struct UtcTime {
    int year, month, day;                   // calendar date, month 1..12
    int hour, minute, second, millisecond;
};

// Current UTC time with milliseconds, for log time stamps.
UtcTime platformUtcTime();

// The monotonic high-resolution counter: ticks per second, false when there is none.
bool platformCounterFrequency(int64_t& ticksPerSecond);
int64_t platformCounter();

// Size of the primary display in pixels. Read once, the first time it is needed,
// before any video mode is set (starts SDL's video subsystem if needed), then remembered.
void platformDisplaySize(int& width, int& height);

// Gives the desktop its own mode back after full screen.
void platformRestoreDisplayMode();

void platformShowCursor(bool show);

// Sets the window icon from the icon built into the program; call before the first
// video mode.
void platformSetWindowIcon();

// False only when the window system surely has no new input for the program: nothing in
// the client's event queue and nothing waiting on the connection. Costs one poll, where
// a full event pump costs several system calls.
bool platformInputPending();

// Vertical-sync interval through the GLX swap-interval extensions; false when the
// context offers none of them.
bool platformSetSwapInterval(int interval);
