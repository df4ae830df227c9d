#pragma once
// Every operating-system service the program needs beside SDL, OpenGL and GLU.
// One implementation per platform (PlatformLinux.cpp here); nothing else in the
// program asks the operating system directly.
//
// The disk folder (the working folder, with the catalogue, the music, the texts and the
// pictures) comes from whoever packed the compilation: nothing in it may make the
// program read, write or follow a link outside it. Files are opened for reading through
// platformOpenInside and platformOpenDataFile, and the program's own file (the log)
// through platformCreateOwnFile.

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

// Waits until the window system has input for the program or the counter
// (platformCounter) reaches until, whichever comes first; true when input came. Costs
// nothing while it waits: the program sleeps on its connection to the window system.
bool platformWaitForInput(int64_t until);

// Sleeps until the counter (platformCounter) reaches until; returns at once when it has.
// Wakes within a few tens of microseconds of it (the kernel's timer slack).
void platformSleepUntil(int64_t until);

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

// Where a path inside a folder leads (platformOpenInside).
enum class InsidePath {
    File,     // a regular file inside the folder
    Missing,  // nothing there (a dangling link too), or it cannot be reached
    NotAFile, // a folder, named pipe, device or socket: never opened for reading
    Outside,  // it leads out of the folder: an absolute path, ".." above the folder, or a
              // symbolic link whose target lies outside (any absolute target does)
};

// Resolves path beneath folder ("." is the working folder) and never outside it: ".."
// components and symbolic links are followed only as far as they stay inside. Uses
// openat2 (RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS) from a descriptor of the folder;
// on kernels without it, walks the path one component at a time with O_NOFOLLOW,
// reading each link and refusing one that leaves. Only a regular file is opened: with
// file given, *file is that file open for binary reading (close-on-exec; the caller
// closes it; fileno gives the descriptor) on File, and null otherwise. With file null,
// nothing is opened for reading: the result says only where the path leads. A path
// whose ".." climb above the folder is Outside even where the folders it names are
// missing.
InsidePath platformOpenInside(const std::string& folder, const std::string& path, std::FILE** file);

// A data file of the program's: a relative path (every path the program makes is one)
// is opened inside the working folder as platformOpenInside opens it; an absolute path,
// which only tests and tools give, is opened as it is, with the same checks of its kind.
InsidePath platformOpenDataFile(const std::string& path, std::FILE** file);

// Tests: resolve as on a kernel without openat2, by the component walk.
void platformResolveByWalk(bool walk);
