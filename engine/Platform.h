#pragma once
// Every operating-system service the program needs beside SDL, OpenGL and GLU.
// One implementation per platform (PlatformLinux.cpp here); nothing else in the
// program asks the operating system directly.

#include <cstdint>
#include <cstdio>
#include <string>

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

// Why a file of the program's own could not be made (platformCreateOwnFile).
enum class OwnFileProblem {
    Nothing,    // the file was made
    Link,       // a symbolic link stands in its place (dangling or not)
    OtherNames, // a file that has other names too (more than one hard link)
    NotAFile,   // a folder, named pipe, device or socket
    Failed,     // it could not be created or opened; error holds errno's value
};

// Makes path a file of the program's own, empty and open for writing, and returns it
// (close-on-exec), or null and the problem. Nothing is ever written through a
// link: a symbolic link in its place is refused, also a dangling one (whose target is not
// created), as are a file with other hard links and anything that is not a regular file;
// none of them is opened for writing or changed. Only an existing regular file of its own
// is emptied, after it was checked.
std::FILE* platformCreateOwnFile(const std::string& path, OwnFileProblem& problem, int& error);
