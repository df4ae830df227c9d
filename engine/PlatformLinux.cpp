// Linux implementation of the platform layer: clock_gettime for time, SDL for the
// display, cursor and icon, GLX extensions for the swap interval, openat2 (or a walk
// with O_NOFOLLOW where the kernel lacks it) for files inside the disk folder, and
// O_EXCL/O_NOFOLLOW for the program's own file.
#include "engine/Platform.h"

#include "engine/WindowIcon.h"

#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>

#include <GL/glx.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <vector>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#include <sys/syscall.h>
#define MUSICDISK_HAVE_OPENAT2 1
#endif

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

namespace {

// SDL's event connection to the X server, or null where SDL runs on something else.
Display* eventConnection() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    return info.info.x11.display;
}

timespec counterTime(int64_t counter) {
    return timespec{static_cast<time_t>(counter / 1000000000), static_cast<long>(counter % 1000000000)};
}

} // namespace

bool platformInputPending() {
    Display* display = eventConnection();
    if (!display)
        return true; // nothing to look at: let SDL pump
    if (XEventsQueued(display, QueuedAlready) > 0)
        return true;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    return poll(&connection, 1, 0) != 0;
}

bool platformWaitForInput(int64_t until) {
    Display* display = eventConnection();
    if (display && XEventsQueued(display, QueuedAlready) > 0)
        return true;
    const int64_t now = platformCounter();
    if (now >= until)
        return false;
    if (!display) {
        platformSleepUntil(until);
        return false;
    }
    const timespec timeout = counterTime(until - now);
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    return ppoll(&connection, 1, &timeout, nullptr) > 0;
}

void platformSleepUntil(int64_t until) {
    // An absolute deadline on the counter's own clock: a wake-up that comes early (a
    // signal) sleeps again for what is left, and nothing drifts from one frame to the next.
    const timespec deadline = counterTime(until);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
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

namespace {

std::atomic<bool> kernelLacksOpenat2{false}; // learnt from the first ENOSYS
std::atomic<bool> resolveByWalk{false};      // tests

// Links followed in one path before it counts as a loop, as the kernel's own limit.
constexpr int mostLinks = 40;

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

// True for an absolute path, or one whose ".." climb above where it starts, read as
// text: such a path leaves the folder whatever exists on the disk.
bool climbsOut(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return true;
    int depth = 0;
    for (const std::string& part : splitPath(path)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (--depth < 0)
                return true;
        } else {
            ++depth;
        }
    }
    return false;
}

void closeAll(std::vector<int>& descriptors) {
    for (int fd : descriptors)
        ::close(fd);
    descriptors.clear();
}

// The walk for kernels without openat2: one component at a time from the folder, each
// folder opened with O_NOFOLLOW before the next is looked up in it, each link read and
// its target walked in its place. ".." steps back to the folder the walk came from, and
// never above the first. Renames made while it walks cannot lead it outside: it holds
// the folders by descriptor and opens every component with O_NOFOLLOW.
int openByWalk(int folder, const std::string& path, int flags, InsidePath& why) {
    why = InsidePath::Missing;
    std::vector<int> folders;
    const int start = ::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (start < 0)
        return -1;
    folders.push_back(start);
    std::vector<std::string> first = splitPath(path);
    std::deque<std::string> parts(first.begin(), first.end());
    int links = 0;
    while (!parts.empty()) {
        const std::string name = parts.front();
        parts.pop_front();
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            if (folders.size() == 1) {
                why = InsidePath::Outside;
                closeAll(folders);
                return -1;
            }
            ::close(folders.back());
            folders.pop_back();
            continue;
        }
        struct stat info;
        if (fstatat(folders.back(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            closeAll(folders);
            return -1;
        }
        if (S_ISLNK(info.st_mode)) {
            std::vector<char> target(4096);
            const ssize_t length = readlinkat(folders.back(), name.c_str(), target.data(), target.size());
            if (++links > mostLinks || length <= 0 || size_t(length) >= target.size()) {
                closeAll(folders);
                return -1;
            }
            if (target[0] == '/') {
                why = InsidePath::Outside;
                closeAll(folders);
                return -1;
            }
            std::vector<std::string> more = splitPath(std::string(target.data(), size_t(length)));
            parts.insert(parts.begin(), more.begin(), more.end());
            continue;
        }
        if (!parts.empty()) { // more follows: this must be a folder
            const int next = ::openat(folders.back(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) {
                closeAll(folders);
                return -1;
            }
            folders.push_back(next);
            continue;
        }
        // A link put in its place since fstatat fails here with ELOOP.
        const int fd = ::openat(folders.back(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
        closeAll(folders);
        return fd;
    }
    why = InsidePath::NotAFile; // the path ends in a folder
    closeAll(folders);
    return -1;
}

// path opened beneath folder with flags (O_PATH, or read-only flags): openat2 where
// the kernel has it, the walk otherwise. -1 and why when it cannot be opened there.
int openBeneath(int folder, const std::string& path, int flags, InsidePath& why) {
#ifdef MUSICDISK_HAVE_OPENAT2
    if (!resolveByWalk && !kernelLacksOpenat2) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const long fd = syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how);
            if (fd >= 0)
                return static_cast<int>(fd);
            // EAGAIN: a rename somewhere on the path raced with a ".."; the kernel asks
            // for another try rather than risk a step outside.
            if (errno != EAGAIN && errno != EINTR)
                break;
        }
        if (errno != ENOSYS && errno != EPERM && errno != E2BIG) {
            why = errno == EXDEV ? InsidePath::Outside : InsidePath::Missing;
            return -1;
        }
        kernelLacksOpenat2 = true; // before 5.6, or a sandbox that forbids it
    }
#endif
    return openByWalk(folder, path, flags, why);
}

// Looked at through an O_PATH descriptor first (which opens nothing: a pipe or a device
// is never opened), then, when it is a regular file and the caller wants it, opened for
// reading and checked to be the same file.
InsidePath openRegular(int folder, const std::string& path, bool beneath, std::FILE** file) {
    InsidePath why = InsidePath::Missing;
    const int found = beneath ? openBeneath(folder, path, O_PATH, why) : ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (found < 0)
        return why;
    struct stat seen;
    const bool looked = fstat(found, &seen) == 0;
    ::close(found);
    if (!looked)
        return InsidePath::Missing;
    if (!S_ISREG(seen.st_mode))
        return InsidePath::NotAFile;
    if (!file)
        return InsidePath::File;
    const int readFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
    const int fd = beneath ? openBeneath(folder, path, readFlags, why) : ::open(path.c_str(), readFlags | O_CLOEXEC);
    if (fd < 0)
        return why;
    struct stat opened;
    if (fstat(fd, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
        ::close(fd); // it changed since it was looked at
        return InsidePath::Missing;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *file = fdopen(fd, "rb");
    if (!*file) {
        ::close(fd);
        return InsidePath::Missing;
    }
    return InsidePath::File;
}

} // namespace

InsidePath platformOpenInside(const std::string& folder, const std::string& path, std::FILE** file) {
    if (file)
        *file = nullptr;
    if (path.empty())
        return InsidePath::Missing;
    if (climbsOut(path))
        return InsidePath::Outside;
    const int base = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (base < 0)
        return InsidePath::Missing;
    const InsidePath result = openRegular(base, path, true, file);
    ::close(base);
    return result;
}

InsidePath platformOpenDataFile(const std::string& path, std::FILE** file) {
    if (!path.empty() && path[0] == '/') {
        if (file)
            *file = nullptr;
        return openRegular(AT_FDCWD, path, false, file);
    }
    return platformOpenInside(".", path, file);
}

void platformResolveByWalk(bool walk) { resolveByWalk = walk; }
