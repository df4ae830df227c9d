// Whole-program figures on the demo compilation, in a window of its own on a private X
// server (Mesa's software renderer):
//   - time from start (window creation) to the first drawn frame with "-skipintro";
//   - per frame, the program's own CPU work (player, scroller, visualiser, intro updates)
//     and the whole frame with drawing and buffer swap, for the player screen at
//     1280 x 720 and 1920 x 1080 and for the intro at 5, 30 and 60 s of its time;
//   - the cost of one window resize (new video mode and the first frame at the new
//     size, and each of the two apart), then the slowest frame while the size settles
//     and the frame that builds the layers' composite for it; the same resize seven times
//     more, least, median and most;
//   - the first draw of each face size the program uses (its glyph texture is made
//     then), with the program's glyph texture limit and with FTGL's own size;
//   - beside each wall time, the CPU time the whole process spent (all its threads,
//     the software renderer's included): on a shared machine wall times rise with the
//     others' load, CPU time much less.
// Run: build/bench/lifecycle_bench (needs build/demo: ctest -R make_demo, or
// MUSICDISK_DEMO_DIR pointing at a demo compilation).
#include "app/CommandLine.h"
#include "app/Intro.h"
#include "app/Lifecycle.h"
#include "app/Player.h"
#include "app/LayerLoaders.h"
#include "app/PlayerScreen.h"
#include "app/Scroller.h"
#include "app/Visualiser.h"
#include "audio/SoundLibrary.h"
#include "bench/DemoSession.h"
#include "engine/Application.h"
#include "engine/HtmlLog.h"
#include "render/LogoParticles.h"
#include "render/TextFont.h"

#include <SDL/SDL.h>
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of the whole process (every thread, the renderer's included), in ms. On a
// shared machine the wall times above rise with everyone else's load; this does not,
// so it tells whether a change made the work itself smaller.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

struct Cost {
    double wallMs = 0.0;
    double cpuMs = 0.0;
};

// Mean whole-frame time over `frames` passes of the real main loop, in ms.
Cost frameTime(int frames) {
    for (int i = 0; i < 5; ++i)
        application.loopPass();
    glFinish();
    auto start = Clock::now();
    const double cpuStart = cpuMs();
    for (int i = 0; i < frames; ++i)
        application.loopPass();
    glFinish();
    return {msSince(start) / frames, (cpuMs() - cpuStart) / frames};
}

// Mean cost of the program's own per-frame updates (no drawing), in ms: the player's,
// and then the intro's while it runs (the player screen behind it does not animate), or
// the scroller's and the visualiser's.
double ownWork(int frames, bool withIntro) {
    auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        playerScreen->player->update(16.7);
        if (withIntro) {
            intro->update(0.0); // the intro's own step at a fixed point of its time
        } else {
            playerScreen->scroller->update(16.7);
            playerScreen->visualiser->update(16.7);
        }
    }
    return msSince(start) / frames;
}

void resizeTo(int width, int height) {
    SDL_Event event{};
    event.type = SDL_VIDEORESIZE;
    event.resize.w = width;
    event.resize.h = height;
    application.handleEvent(event);
}

// Least time, over `rounds` tries, to make a TextFont at `size`, draw a line with it and
// finish the drawing: the first draw makes the face size's glyph texture.
double firstDrawMs(int size, int limit, int rounds) {
    const int savedLimit = TextFont::glyphTextureLimit;
    TextFont::glyphTextureLimit = limit;
    double best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        glFinish();
        auto start = Clock::now();
        {
            TextFont font("data/HEMIHEAD.ttf");
            font.setFaceSize(float(size), true);
            font.text = "The Velmora Volume 2 - 03:25";
            glPushMatrix();
            font.render(0);
            glPopMatrix();
            glFinish();
        }
        best = std::min(best, msSince(start));
    }
    TextFont::glyphTextureLimit = savedLimit;
    return best;
}

std::string loadAverage() {
    char text[128] = "unknown\n";
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, file))
            std::snprintf(text, sizeof text, "unknown\n");
        std::fclose(file);
    }
    return text;
}

} // namespace

int main() {
    DemoSession session;
    if (!session.open())
        return 1;
    playIntro = false;
    registerHooks();
    auto start = Clock::now();
    const double cpuStart = cpuMs();
    prefetchPlayerPictures(); // as the program does before its window opens
    application.create("The Velmora Volume 2", 1280, 720, 32, false);
    application.openWindow(); // runs appInit: every texture, font, text and the catalogue
    application.timer.start();
    application.loopPass();
    glFinish();
    const Cost firstFrame{msSince(start), cpuMs() - cpuStart};
    // The sound library times its spectrum transform on a thread of its own two seconds
    // after it starts, for up to 0.3 s; done now, it does not share the cores with the
    // frames measured below.
    SoundLibrary::learnSpectrumTransform();

    const int frames = 120;
    playerScreen->player->startAt(0);
    SDL_Delay(300);
    double own720 = ownWork(frames, false);
    const Cost frame720 = frameTime(frames);

    auto resizeStart = Clock::now();
    const double resizeCpuStart = cpuMs();
    resizeTo(1920, 1080);
    const double modeChangeMs = msSince(resizeStart);
    application.loopPass();
    glFinish();
    const Cost resize{msSince(resizeStart), cpuMs() - resizeCpuStart};
    // The frames after it: the last size's composite stretched while the size settles,
    // then the one that builds the composite for the new size.
    double settlingMs = 0.0;
    for (int i = 1; i < FrameReuse::framesBeforeComposite; ++i) {
        auto frameStart = Clock::now();
        application.loopPass();
        glFinish();
        settlingMs = std::max(settlingMs, msSince(frameStart));
    }
    auto buildStart = Clock::now();
    application.loopPass();
    glFinish();
    const double buildMs = msSince(buildStart);
    const Cost frame1080 = frameTime(frames);
    double own1080 = ownWork(frames, false);
    // The same resize again, seven times, each after the window has settled at the small
    // size: how far one resize's figure moves from one try to the next.
    auto settle = [] {
        for (int i = 0; i <= FrameReuse::framesBeforeComposite + 1; ++i)
            application.loopPass();
        glFinish();
    };
    std::vector<double> again;
    for (int round = 0; round < 7; ++round) {
        resizeTo(1280, 720);
        settle();
        auto againStart = Clock::now();
        resizeTo(1920, 1080);
        application.loopPass();
        glFinish();
        again.push_back(msSince(againStart));
        settle();
    }
    std::sort(again.begin(), again.end());

    resizeTo(1280, 720);
    logoSequence = LogoSequence();
    intro = new Intro();
    playerScreen->active = false;
    double introOwn[3];
    Cost introFrame[3];
    const double at[3] = {5000, 30000, 60000};
    for (int k = 0; k < 3; ++k) {
        while (intro->time < at[k])
            intro->update(std::min(100.0, at[k] - intro->time));
        introOwn[k] = ownWork(frames, true);
        introFrame[k] = frameTime(frames);
    }

    const int faceSizes[] = {24, 32, 36, 50, 52};
    double limitedMs[5], unlimitedMs[5];
    for (int k = 0; k < 5; ++k) {
        limitedMs[k] = firstDrawMs(faceSizes[k], TextFont::glyphTextureLimit, 3);
        unlimitedMs[k] = firstDrawMs(faceSizes[k], 0, 3);
    }

    FILE* console = session.console;
    std::fprintf(console, "start to first drawn frame (-skipintro): %.1f ms (target <= 500); process CPU %.1f ms\n",
                 firstFrame.wallMs, firstFrame.cpuMs);
    std::fprintf(console,
                 "window resize 1280x720 -> 1920x1080, rebuild and first frame: %.1f ms (target <= 50); "
                 "process CPU %.1f ms\n",
                 resize.wallMs, resize.cpuMs);
    std::fprintf(console,
                 "  of which the video mode change (the context survives: no texture is rebuilt) %.1f ms, "
                 "the first frame at the new size %.1f ms\n",
                 modeChangeMs, resize.wallMs - modeChangeMs);
    std::fprintf(console, "  the same resize again, 7 times after both sizes were drawn: median %.1f ms, least %.1f, most %.1f\n",
                 again[again.size() / 2], again.front(), again.back());
    std::fprintf(console,
                 "  then: slowest frame while the size settles %.1f ms; the frame that builds the new size's "
                 "composite %.1f ms\n",
                 settlingMs, buildMs);
    std::fprintf(console, "%-28s %12s %14s %8s %12s\n", "per frame", "own work ms", "whole frame ms", "fps",
                 "CPU ms");
    auto row = [console](const char* name, double own, Cost frame) {
        std::fprintf(console, "%-28s %12.3f %14.2f %8.1f %12.2f\n", name, own, frame.wallMs, 1000.0 / frame.wallMs,
                     frame.cpuMs);
    };
    row("player screen 1280x720", own720, frame720);
    row("player screen 1920x1080", own1080, frame1080);
    row("intro at 5 s (1280x720)", introOwn[0], introFrame[0]);
    row("intro at 30 s (1280x720)", introOwn[1], introFrame[1]);
    row("intro at 60 s (1280x720)", introOwn[2], introFrame[2]);
    std::fprintf(console, "first draw of a face size (makes its glyph texture), least of 3, ms:\n");
    for (int k = 0; k < 5; ++k)
        std::fprintf(console, "  size %d: %6.2f with textures of at most %d texels a side, %6.2f as large as FTGL makes them\n",
                     faceSizes[k], limitedMs[k], TextFont::glyphTextureLimit, unlimitedMs[k]);
    std::fprintf(console, "load average at the end: %s", loadAverage().c_str());
    std::fprintf(console, "targets: own work <= 1 ms per frame; >= 60 fps at 1280x720 with both cores free\n");
    std::fflush(console);

    appShutdown();
    logClose();
    SDL_Quit();
    return 0;
}
