#pragma once
// The disk folder the tool works on, and where a path inside it leads. A disk folder is
// a stranger's as much for the tool as for the music disk: the tool finds out where a
// path leads exactly as the program does (platformOpenInside), and reads a file only
// when the program would, and only through that resolution: a path that climbs out with
// "..", an absolute path, or a link that leaves the folder is reported rather than
// read; a folder, named pipe or device is never opened; a text larger than the program
// reads is refused unread.

#include "engine/Platform.h"

#include <string>
#include <vector>

class DiskFolder {
public:
    // path as given; the folder is then known by its absolute path, so that the
    // program's loaders, which take a relative path as one inside the working folder,
    // open the disk's files wherever the tool was started.
    explicit DiskFolder(const std::string& path);

    const std::string& path() const { return root; }
    // The path as the program's loaders take it: the absolute folder + "/" + relative.
    std::string full(const std::string& relative) const { return root + "/" + relative; }
    // Where a path relative to the folder leads, as the music disk finds out.
    InsidePath locate(const std::string& relative) const;
    // Where a file the catalogue names for a track leads, as the music disk finds out
    // (locateTrackFile): compilations/ + compilation + "/" + part + "/" + name. With part
    // and name empty, the compilation's folder; with name empty, the part's.
    InsidePath locateTrackFile(const std::string& compilation, const std::string& part,
                               const std::string& name) const;
    // Whether relative names a folder inside the disk folder ("" is the folder itself).
    bool isFolder(const std::string& relative) const;
    // The names in a folder inside the disk folder (not "." and ".."); empty when it
    // cannot be read or leads outside.
    std::vector<std::string> list(const std::string& relative) const;

    enum class Read { Ok, NotThere, TooLarge, Failed };
    // The bytes of a regular file inside the folder, read through the descriptor that
    // locate's resolution opened; at most limit bytes (a larger file is refused unread).
    // NotThere when locate would not give File.
    Read read(const std::string& relative, std::string& bytes, size_t limit) const;

private:
    std::string root;
};

// The file's bytes, at most limit of them; false when it cannot be read or is not a
// regular file. For the music folder a new disk is made from (the user's own), not for
// a disk folder.
bool readWholeFile(const std::string& path, std::string& bytes, size_t limit = size_t(1) << 30);
