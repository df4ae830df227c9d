// Linux implementation of the platform layer: clock_gettime for time, SDL for the
// display, cursor and icon, GLX extensions for the swap interval, POSIX calls for the
// files of the program's own.
#include "engine/Platform.h"

#include "engine/WindowIcon.h"

#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>

#include <GL/glx.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

UtcTime platformUtcTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::time_t seconds = now.tv_sec;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    return UtcTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                   parts.tm_min,         parts.tm_sec,     static_cast<int>(now.tv_nsec / 1000000)};
}

bool platformCounterFrequency(int64_t& ticksPerSecond) {
    timespec resolution{};
    if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0)
        return false;
    ticksPerSecond = 1000000000; // the counter below counts nanoseconds
    return true;
}

int64_t platformCounter() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void platformDisplaySize(int& width, int& height) {
    static int knownWidth = 0, knownHeight = 0;
    if (knownWidth <= 0 || knownHeight <= 0) {
        if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO))
            SDL_InitSubSystem(SDL_INIT_VIDEO);
        // Before the first video mode is set, the current mode is the desktop's.
        if (const SDL_VideoInfo* info = SDL_GetVideoInfo()) {
            knownWidth = info->current_w;
            knownHeight = info->current_h;
        }
        if (knownWidth <= 0 || knownHeight <= 0) {
            knownWidth = 1280; // no display to ask: the program's own default window size
            knownHeight = 720;
        }
    }
    width = knownWidth;
    height = knownHeight;
}

void platformRestoreDisplayMode() {
    // SDL 1.2 gives the desktop its mode back itself when the full-screen surface goes
    // away (SDL_Quit); nothing else is owed on X11.
}

void platformShowCursor(bool show) {
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void platformSetWindowIcon() {
    SDL_Surface* icon = createWindowIcon();
    if (!icon)
        return; // a missing icon is no error: the window keeps the default one
    SDL_WM_SetIcon(icon, nullptr);
    SDL_FreeSurface(icon);
}

bool platformInputPending() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return true; // nothing to look at: let SDL pump
    Display* display = info.info.x11.display; // SDL's event connection
    if (XEventsQueued(display, QueuedAlready) > 0)
        return true;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    return poll(&connection, 1, 0) != 0;
}

bool platformSetSwapInterval(int interval) {
    // glXGetProcAddress hands out entry points even for extensions the server lacks,
    // so the extension string decides which call is real.
    Display* display = glXGetCurrentDisplay();
    GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || !drawable)
        return false;
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    auto has = [extensions](const char* name) {
        if (!extensions)
            return false;
        size_t length = std::strlen(name);
        for (const char* p = std::strstr(extensions, name); p; p = std::strstr(p + 1, name))
            if ((p == extensions || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0'))
                return true;
        return false;
    };
    if (has("GLX_EXT_swap_control")) {
        using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
        if (auto ext = reinterpret_cast<SwapIntervalExt>(SDL_GL_GetProcAddress("glXSwapIntervalEXT"))) {
            ext(display, drawable, interval);
            return true;
        }
    }
    if (has("GLX_MESA_swap_control")) {
        using SwapIntervalMesa = int (*)(unsigned int);
        if (auto mesa = reinterpret_cast<SwapIntervalMesa>(SDL_GL_GetProcAddress("glXSwapIntervalMESA"))) {
            mesa(static_cast<unsigned int>(interval));
            return true;
        }
    }
    if (has("GLX_SGI_swap_control")) {
        using SwapIntervalSgi = int (*)(int);
        if (auto sgi = reinterpret_cast<SwapIntervalSgi>(SDL_GL_GetProcAddress("glXSwapIntervalSGI"))) {
            sgi(interval);
            return true;
        }
    }
    return false;
}

namespace {

int createOwnFile(const std::string& path, OwnFileProblem& problem, int& error) {
    problem = OwnFileProblem::Nothing;
    error = 0;
    // A new file: O_EXCL fails on anything already there, a symbolic link included,
    // so a dangling link cannot make the program create its target.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd >= 0)
        return fd;
    if (errno != EEXIST) {
        error = errno;
        problem = OwnFileProblem::Failed;
        return -1;
    }
    // Something is there: looked at first without opening it, so that a device or a
    // pipe is never opened for writing.
    struct stat seen;
    if (lstat(path.c_str(), &seen) != 0) {
        error = errno;
        problem = OwnFileProblem::Failed;
        return -1;
    }
    if (S_ISLNK(seen.st_mode)) {
        problem = OwnFileProblem::Link;
        return -1;
    }
    if (!S_ISREG(seen.st_mode)) {
        problem = OwnFileProblem::NotAFile;
        return -1;
    }
    if (seen.st_nlink > 1) {
        problem = OwnFileProblem::OtherNames;
        return -1;
    }
    // Opened without truncation, and checked again through the descriptor: the name may
    // have been pointed elsewhere since lstat. Only then is it emptied.
    fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        problem = errno == ELOOP ? OwnFileProblem::Link : OwnFileProblem::Failed;
        return -1;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != seen.st_dev ||
        opened.st_ino != seen.st_ino) {
        ::close(fd);
        problem = OwnFileProblem::NotAFile;
        return -1;
    }
    if (opened.st_nlink > 1) {
        ::close(fd);
        problem = OwnFileProblem::OtherNames;
        return -1;
    }
    if (ftruncate(fd, 0) != 0) {
        error = errno;
        ::close(fd);
        problem = OwnFileProblem::Failed;
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace

std::FILE* platformCreateOwnFile(const std::string& path, OwnFileProblem& problem, int& error) {
    const int fd = createOwnFile(path, problem, error);
    if (fd < 0)
        return nullptr;
    std::FILE* file = fdopen(fd, "w");
    if (!file) {
        error = errno;
        problem = OwnFileProblem::Failed;
        ::close(fd);
    }
    return file;
}
