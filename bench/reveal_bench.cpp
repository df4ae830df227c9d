// The program started as a listener starts it, with the intro, on the demo compilation
// in a window of its own on a private X server (Mesa's software renderer): the time of
// each of the intro's first frames, then Escape after about a second of intro and the
// time of each frame after it. The player screen's first frames (its layers' composite,
// the list's rows, the renderer compiling its programs) are drawn unseen while the
// intro is still blank, so the frames under the white fade should take no longer than
// the player screen's usual frames.
// Run: build/bench/reveal_bench (needs build/demo: ctest -R make_demo, or
// MUSICDISK_DEMO_DIR pointing at a demo compilation).
#include "app/CommandLine.h"
#include "app/Intro.h"
#include "app/Lifecycle.h"
#include "app/LayerLoaders.h"
#include "app/PlayerScreen.h"
#include "bench/DemoSession.h"
#include "engine/Application.h"
#include "engine/HtmlLog.h"

#include <GL/gl.h>
#include <SDL/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// One pass of the main loop, finished, in ms.
double framePass() {
    const auto start = Clock::now();
    application.loopPass();
    glFinish();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main() {
    DemoSession session;
    if (!session.open())
        return 1;
    playIntro = true;
    registerHooks();
    prefetchPlayerPictures();
    application.create("The Velmora Volume 2", 1280, 720, 32, false);
    application.openWindow();
    application.timer.start();

    const int introFrames = 8, shownFrames = 10;
    double intro[introFrames];
    for (double& ms : intro)
        ms = framePass();
    while (::intro && ::intro->time < 1000.0)
        framePass();
    const double skippedAt = ::intro ? ::intro->time : 0.0;
    if (::intro)
        ::intro->skip(); // what Escape does
    double shown[shownFrames];
    for (double& ms : shown)
        ms = framePass();
    double steady = 0.0;
    for (int i = 0; i < 60; ++i)
        steady += framePass() / 60.0;

    FILE* console = session.console;
    std::fprintf(console, "the intro's first frames, ms (the player screen rehearsed unseen in the first %d):\n ",
                 PlayerScreen::rehearsalFrames);
    for (double ms : intro)
        std::fprintf(console, " %.1f", ms);
    std::fprintf(console, "\nframes after Escape at %.0f ms of intro, ms:\n ", skippedAt);
    for (double ms : shown)
        std::fprintf(console, " %.1f", ms);
    std::fprintf(console, "\nslowest of them %.1f ms; the player screen's frames afterwards %.1f ms on average\n",
                 *std::max_element(shown, shown + shownFrames), steady);
    std::fflush(console);

    appShutdown();
    logClose();
    SDL_Quit();
    return 0;
}
