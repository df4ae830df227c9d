/*
 * Tests platformOpenInside and platformOpenDataFile against a folder full of traps. DiskFolder
 * builds a disk folder holding files, subfolders, relative and absolute symbolic links, loops and
 * a named pipe, with a secret file beside it. Each path must be classified as File, Outside,
 * Missing or NotAFile, and a stream is handed back only for File. The cases run under both
 * resolution modes chosen by platformResolveByWalk, and the secret must be unchanged afterwards.
 */
#include "engine/Platform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using testing_support::makeDirs;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// A disk folder inside a temporary folder that also holds a secret beside it.
struct DiskFolder {
    TempDir root;
    std::string disk = root.file("disk");

    DiskFolder() {
        writeFile(root.file("secret.txt"), "SECRET");
        makeDirs(disk + "/sub/deeper");
        writeFile(disk + "/plain.txt", "plain");
        writeFile(disk + "/sub/inner.txt", "inner");
        // Each link is created inside disk, so relative targets are read from disk or from the
        // link's own subfolder.
        link("../secret.txt", "up");
        link(root.file("secret.txt"), "absolute");
        link(disk + "/plain.txt", "absoluteInside");
        link("sub/inner.txt", "inside");
        link("sub", "folderLink");
        link("../plain.txt", "sub/back");
        link("../../secret.txt", "sub/escape");
        // deeper/../../up first lands on disk/up, which itself leads outside, so escapes through a
        // chain of links must be caught.
        link("deeper/../../up", "sub/chain");
        link("missing.txt", "dangling");
        // loop1 and loop2 point at each other, so resolving either never ends at a file.
        link("loop2", "loop1");
        link("loop1", "loop2");
        EXPECT_EQ(mkfifo((disk + "/pipe").c_str(), 0644), 0);
    }
    void link(const std::string& target, const std::string& name) {
        EXPECT_EQ(symlink(target.c_str(), (disk + "/" + name).c_str()), 0) << name;
    }
};

std::string contents(std::FILE* file) {
    std::string text;
    char buffer[256];
    size_t n;
    // Reads in 256-byte chunks until fread returns 0, at end of file or on an error.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    return text;
}

} // namespace

// Every way out of the disk folder is refused, by openat2 and by the component walk that
// stands in for it on older kernels alike; links that stay inside are followed.
TEST(Platform, OpensOnlyRegularFilesInsideTheFolder) {
    DiskFolder folder;
    struct Case {
        std::string path;
        InsidePath where;
        const char* text; // what the file holds, when it opens
    };
    const Case cases[] = {
        {"plain.txt", InsidePath::File, "plain"},
        {"sub/inner.txt", InsidePath::File, "inner"},
        {"sub/../plain.txt", InsidePath::File, "plain"},
        {"./sub//inner.txt", InsidePath::File, "inner"},
        {"../secret.txt", InsidePath::Outside, nullptr},
        {"sub/../../secret.txt", InsidePath::Outside, nullptr},
        {"nothing/../../secret.txt", InsidePath::Outside, nullptr},
        {folder.root.file("secret.txt"), InsidePath::Outside, nullptr},
        {"up", InsidePath::Outside, nullptr},
        {"absolute", InsidePath::Outside, nullptr},
        {"absoluteInside", InsidePath::Outside, nullptr}, // absolute link targets are refused
        {"inside", InsidePath::File, "inner"},
        {"folderLink/inner.txt", InsidePath::File, "inner"},
        {"sub/back", InsidePath::File, "plain"},
        {"sub/escape", InsidePath::Outside, nullptr},
        {"sub/chain", InsidePath::Outside, nullptr},
        {"dangling", InsidePath::Missing, nullptr},
        {"loop1", InsidePath::Missing, nullptr},
        {"missing.txt", InsidePath::Missing, nullptr},
        {"", InsidePath::Missing, nullptr},
        {"sub", InsidePath::NotAFile, nullptr},
        {"sub/deeper/", InsidePath::NotAFile, nullptr},
        {"folderLink", InsidePath::NotAFile, nullptr},
        {"pipe", InsidePath::NotAFile, nullptr}, // never opened: an open would wait for a writer
    };
    for (bool walk : {false, true}) {
        platformResolveByWalk(walk);
        for (const Case& c : cases) {
            SCOPED_TRACE((walk ? "walk: " : "openat2: ") + c.path);
            // With nullptr as the stream pointer, the path is only classified and nothing is left
            // open.
            EXPECT_EQ(platformOpenInside(folder.disk, c.path, nullptr), c.where);
            // A non-null value that is not a real stream, so a failed open must overwrite it with
            // nullptr for the else branch to pass.
            std::FILE* file = reinterpret_cast<std::FILE*>(1);
            EXPECT_EQ(platformOpenInside(folder.disk, c.path, &file), c.where);
            if (c.where == InsidePath::File) {
                ASSERT_NE(file, nullptr);
                EXPECT_EQ(contents(file), c.text);
                std::fclose(file);
            } else {
                EXPECT_EQ(file, nullptr);
            }
        }
    }
    // The walk mode is global state, so it is reset for later tests.
    platformResolveByWalk(false);
    EXPECT_EQ(readFile(folder.root.file("secret.txt")), "SECRET");
}

TEST(Platform, DataFilesAreRelativeToTheWorkingFolderUnlessAbsolute) {
    DiskFolder folder;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // Relative data paths are resolved from the working folder, which is disk for this test and
    // restored at the end.
    ASSERT_EQ(chdir(folder.disk.c_str()), 0);
    std::FILE* file = nullptr;
    EXPECT_EQ(platformOpenDataFile("sub/inner.txt", &file), InsidePath::File);
    if (file)
        std::fclose(file);
    EXPECT_EQ(platformOpenDataFile("up", nullptr), InsidePath::Outside);
    EXPECT_EQ(platformOpenDataFile("../secret.txt", nullptr), InsidePath::Outside);
    // An absolute path is the caller's own choice (tests, tools), read with the same
    // checks of its kind.
    EXPECT_EQ(platformOpenDataFile(folder.root.file("secret.txt"), &file), InsidePath::File);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(contents(file), "SECRET");
    std::fclose(file);
    // An absolute path still refuses a pipe and reports a dangling link as missing.
    EXPECT_EQ(platformOpenDataFile(folder.disk + "/pipe", &file), InsidePath::NotAFile);
    EXPECT_EQ(platformOpenDataFile(folder.disk + "/dangling", nullptr), InsidePath::Missing);
    ASSERT_EQ(chdir(here), 0);
}
