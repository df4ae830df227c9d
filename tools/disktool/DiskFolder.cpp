#include "DiskFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace {

std::string realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::string();
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// Whether the ".." components of a relative path ever climb above its start.
bool climbsOut(const std::string& relative) {
    int depth = 0;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string part = relative.substr(start, end - start);
        if (part == "..") {
            if (--depth < 0)
                return true;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return false;
}

} // namespace

Place DiskFolder::locate(const std::string& relative) const {
    if (relative.empty())
        return Place::Missing;
    if (relative[0] == '/' || climbsOut(relative))
        return Place::Outside;
    const std::string whole = full(relative);
    struct stat link;
    if (lstat(whole.c_str(), &link) != 0)
        return Place::Missing;
    const std::string base = realPath(root);
    const std::string target = realPath(whole);
    if (target.empty())
        return Place::Missing; // a dangling link or a link loop
    if (base.empty() || (target != base && target.compare(0, base.size() + 1, base + "/") != 0))
        return Place::Outside;
    struct stat info;
    if (stat(whole.c_str(), &info) != 0)
        return Place::Missing;
    return S_ISREG(info.st_mode) ? Place::File : Place::NotAFile;
}

bool DiskFolder::isFolder(const std::string& relative) const {
    if (relative.empty() || relative[0] == '/' || climbsOut(relative))
        return false;
    struct stat info;
    return stat(full(relative).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> DiskFolder::list(const std::string& relative) const {
    std::vector<std::string> names;
    DIR* dir = opendir(full(relative).c_str());
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

bool readWholeFile(const std::string& path, std::string& bytes, size_t limit) {
    bytes.clear();
    // Not blocking on a named pipe; only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
        if (bytes.size() > limit) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}
