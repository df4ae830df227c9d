// Cost of the application object's own work per frame (event drain with no events and
// the timer tick) and of one formatted log entry. Runs in a window of its own on a
// private X server.
#include "engine/Application.h"
#include "engine/HtmlLog.h"
#include "support/GlTestSupport.h"
#include "support/TestSupport.h"

#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>

static void LoopOwnWork(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(application.drainEvents());
        application.timer.tick();
    }
}
BENCHMARK(LoopOwnWork);

static void FormattedLogEntry(benchmark::State& state) {
    for (auto _ : state)
        logFormatted("Window resized to: (%d, %d)", 800, 600);
}
BENCHMARK(FormattedLogEntry);

static void LevelledLogEntry(benchmark::State& state) {
    for (auto _ : state)
        logEntry("'compilations/velmora2/part1/track.ogg' successfully loaded!", LogLevel::Message);
}
BENCHMARK(LevelledLogEntry);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    testing_support::XvfbSession xvfb;
    if (!xvfb.start())
        return 1;
    testing_support::TempDir dir;
    testing_support::openTestWindow("engine bench");
    application.timer.init();
    application.timer.start();
    logOpen(dir.file("log.html"), "LOG", "", "RZ_Engine");
    // The formatted entries' standard-output copy goes to /dev/null so the terminal does
    // not dominate the figure; the file write and flush remain.
    std::fflush(stdout);
    FILE* saved = freopen("/dev/null", "w", stdout);
    (void)saved;
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    logClose();
    SDL_Quit();
    return 0;
}
