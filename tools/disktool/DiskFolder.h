#pragma once
// The disk folder the tool works on, and where a path inside it leads. The music disk
// reads nothing outside its folder; the tool finds out, before it reads a file, whether
// the program would: a path that climbs out with "..", an absolute path, or a link whose
// target lies outside leads outside, and is reported rather than read.

#include <string>
#include <vector>

enum class Place {
    File,     // a regular file inside the folder
    Missing,  // nothing there (a dangling link too), or it cannot be reached
    NotAFile, // a folder, named pipe, device or socket
    Outside,  // the path leads out of the folder
};

class DiskFolder {
public:
    explicit DiskFolder(const std::string& path) : root(path) {}

    const std::string& path() const { return root; }
    // The path as the tool opens it: root + "/" + relative.
    std::string full(const std::string& relative) const { return root + "/" + relative; }
    // Where a path relative to the folder leads.
    Place locate(const std::string& relative) const;
    // Whether relative names a folder inside the disk folder.
    bool isFolder(const std::string& relative) const;
    // The names in a folder inside the disk folder (not "." and ".."); empty when it
    // cannot be read.
    std::vector<std::string> list(const std::string& relative) const;

private:
    std::string root;
};

// The file's bytes, at most limit of them; false when it cannot be read.
bool readWholeFile(const std::string& path, std::string& bytes, size_t limit = size_t(1) << 30);
