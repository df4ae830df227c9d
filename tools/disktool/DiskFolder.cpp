/*
 * Keeps the disk folder's absolute path and sends every lookup and read through
 * platformOpenInside, so the tool resolves paths as the program does. locate and read go straight
 * through it; locateTrackFile builds short-lived compilation, part and track records so the
 * program's own locateTrackFile puts the track's path together; isFolder and list follow a path
 * with stat and opendir only after locate has shown it stays inside. readWholeFile stands apart:
 * it reads any regular file by its own path, for the user's music folder.
 */
#include "DiskFolder.h"

#include "app/Catalogue.h"
#include "render/DataFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

DiskFolder::DiskFolder(const std::string& path) : root(path) {
    // When realpath fails, as for a folder that is not there, root keeps the path as given.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        root = resolved;
        std::free(resolved);
    }
}

InsidePath DiskFolder::locate(const std::string& relative) const {
    // An empty path is Missing here, not the folder itself.
    if (relative.empty())
        return InsidePath::Missing;
    return platformOpenInside(root, relative, nullptr);
}

InsidePath DiskFolder::locateTrackFile(const std::string& compilation, const std::string& part,
                                       const std::string& name) const {
    // The records are locals that inPart and track point at; they only need to last through the
    // call.
    Compilation records;
    records.path = compilation;
    CompilationPart inPart;
    inPart.path = part;
    inPart.compilation = &records;
    Track track;
    track.part = &inPart;
    return ::locateTrackFile(track, DataFile::compilations, name, root);
}

bool DiskFolder::isFolder(const std::string& relative) const {
    // A non-empty path goes on to stat only when locate gives NotAFile, a path inside that is not
    // a regular file; the empty path is the root itself and skips locate, which would give
    // Missing.
    if (!relative.empty() && locate(relative) != InsidePath::NotAFile)
        return false;
    struct stat info; // the resolution above stayed inside: following the path now does too
    return stat(full(relative).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> DiskFolder::list(const std::string& relative) const {
    std::vector<std::string> names;
    // "." is passed as the empty path so it counts as the root, while opendir is given root +
    // "/.".
    if (!isFolder(relative == "." ? std::string() : relative))
        return names;
    DIR* dir = opendir(full(relative).c_str());
    if (!dir)
        return names;
    // readdir gives names in the file system's order: the list comes unsorted.
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

DiskFolder::Read DiskFolder::read(const std::string& relative, std::string& bytes, size_t limit) const {
    bytes.clear();
    std::FILE* file = nullptr;
    // The FILE comes from the same resolution that found the path inside, so nothing is opened
    // again by name between that check and the read.
    if (relative.empty() || platformOpenInside(root, relative, &file) != InsidePath::File || !file)
        return Read::NotThere;
    struct stat info;
    if (fstat(fileno(file), &info) != 0) {
        std::fclose(file);
        return Read::Failed;
    }
    // The size is compared as unsigned long long, so the stat size and the size_t limit meet
    // without narrowing.
    if (static_cast<unsigned long long>(info.st_size) > limit) {
        std::fclose(file);
        return Read::TooLarge;
    }
    bytes.resize(static_cast<size_t>(info.st_size));
    // What a file that grows meanwhile adds is not read: never more than the limit.
    const size_t got = std::fread(&bytes[0], 1, bytes.size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        bytes.clear();
        return Read::Failed;
    }
    // A file that shrank since fstat gives fewer bytes, and only those fread returned are kept.
    bytes.resize(got);
    return Read::Ok;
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
    // Reads 64 KB blocks until read returns 0, without relying on st_size, and gives up as soon as
    // the total passes limit, so at most limit + 65536 bytes are ever held.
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
