#pragma once
// Broken versions of a file, for the tests that feed the program's loaders what a
// careless copy, a full disk or a wrong export leaves behind: empty, cut short at
// several points, a zeroed header, random bytes, another kind of file under this
// name, a folder, a path that cannot be opened and a named pipe.
//
// Tests run as root, so a file with mode 000 still reads: "cannot be opened" is made
// with a symbolic link that points at itself (every open fails with ELOOP) instead.

#include "support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace broken_media {

enum class Damage { Bytes, Folder, Unopenable, Pipe };

struct BrokenFile {
    std::string name;   // what was done, for messages
    Damage damage = Damage::Bytes;
    std::string bytes;  // the contents, for Damage::Bytes
    bool mayStillWork = false; // cut only at the very end: a tolerant decoder may read it
};

inline std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xff);
    return bytes;
}

// The broken versions of good; other is a healthy file of a different kind. With pipe
// false no named pipe is made (loaders that open files through libraries which block on
// a pipe are not given one).
inline std::vector<BrokenFile> brokenVersions(const std::string& good, const std::string& other,
                                              bool pipe = true) {
    std::vector<BrokenFile> versions;
    const size_t n = good.size();
    auto add = [&](const std::string& name, std::string bytes, bool mayWork = false) {
        BrokenFile file;
        file.name = name;
        file.bytes = std::move(bytes);
        file.mayStillWork = mayWork;
        versions.push_back(file);
    };
    add("empty", "");
    add("one byte", good.substr(0, 1));
    add("cut at 16 bytes", good.substr(0, 16));
    add("cut at a quarter", good.substr(0, n / 4), true);
    add("cut at half", good.substr(0, n / 2), true);
    add("last byte missing", good.substr(0, n ? n - 1 : 0), true);
    std::string zeroed = good;
    for (size_t i = 0; i < zeroed.size() && i < 64; ++i)
        zeroed[i] = '\0';
    add("zeroed header", zeroed);
    add("random bytes", randomBytes(n ? n : 4096, 20261208));
    add("another kind of file", other);
    for (Damage damage : {Damage::Folder, Damage::Unopenable, Damage::Pipe}) {
        if (damage == Damage::Pipe && !pipe)
            continue;
        BrokenFile file;
        file.damage = damage;
        file.name = damage == Damage::Folder ? "a folder" : damage == Damage::Unopenable ? "cannot be opened" : "a named pipe";
        versions.push_back(file);
    }
    return versions;
}

// Puts the broken version at path, replacing what was there.
inline void place(const std::string& path, const BrokenFile& file) {
    std::remove(path.c_str());
    rmdir(path.c_str());
    switch (file.damage) {
    case Damage::Bytes: testing_support::writeFile(path, file.bytes); break;
    case Damage::Folder: testing_support::makeDirs(path); break;
    case Damage::Unopenable:
        if (symlink(path.c_str(), path.c_str()) != 0)
            std::perror("symlink");
        break;
    case Damage::Pipe:
        if (mkfifo(path.c_str(), 0600) != 0)
            std::perror("mkfifo");
        break;
    }
}

} // namespace broken_media
