#pragma once
// For the benchmarks that run the whole program: the demo compilation as the working
// folder, a private X server for its window, the silent sound output, and the program's
// standard output (where the log keeps a copy) sent to /dev/null, while the figures go
// to the console.
#include "support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

class DemoSession {
public:
    // False, with a message, when the demo compilation or the X server is missing. The
    // demo folder is MUSICDISK_DEMO_DIR from the environment, or the build's own.
    bool open() {
        const char* demo = std::getenv("MUSICDISK_DEMO_DIR");
        const std::string folder = demo ? demo : MUSICDISK_DEMO_DIR;
        if (chdir(folder.c_str()) != 0) {
            std::fprintf(stderr, "no demo compilation at %s\n", folder.c_str());
            return false;
        }
        if (!xvfb.start())
            return false;
        setenv("MUSICDISK_SOUND_OUTPUT", "nosound", 1);
        std::fflush(stdout);
        const int results = dup(1);
        if (!std::freopen("/dev/null", "w", stdout))
            std::fprintf(stderr, "standard output stays open: the log's copy mixes with the figures\n");
        console = results >= 0 ? fdopen(results, "w") : nullptr;
        if (!console)
            console = stderr;
        return true;
    }

    FILE* console = nullptr; // where the figures go

private:
    testing_support::XvfbSession xvfb;
};
