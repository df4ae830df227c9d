// Entry point of the drawing tests: starts an Xvfb of its own, opens the program's
// window (1280 x 720, the same GL attributes as the program) and runs the tests in
// that real OpenGL context.
#include "engine/Application.h"
#include "support/GlTestSupport.h"
#include "support/TestSupport.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    testing_support::XvfbSession xvfb;
    if (!xvfb.start()) {
        std::fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }
    // Keep Mesa's software driver loaded to the end of the process, so that the leak
    // checker of the sanitized build can still name its frames at exit.
    dlopen(testing_support::mesaDriverPath, RTLD_NOW | RTLD_NODELETE);
    // The window's report lines go to the log's standard-output copy: keep them out of
    // the test output.
    std::fflush(stdout);
    int savedStdout = dup(1);
    FILE* devnull = std::freopen("/dev/null", "w", stdout);
    (void)devnull;
    testing_support::openTestWindow();
    std::fflush(stdout);
    dup2(savedStdout, 1);
    close(savedStdout);
    int result = RUN_ALL_TESTS();
    SDL_Quit();
    xvfb.stop();
    return result;
}
