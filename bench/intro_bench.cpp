// Cost of the intro on the main thread: LogoParticles::update for a 320 x 160 logo with
// 20000 lit pixels (budget: 2 ms per update on one core), and Intro::update per 16 ms
// frame at 5 s (logo), 30 s (credits) and 60 s (title picture) of intro time. Runs in a
// window of its own on a private X server, in a working folder with the intro's files.
#include "app/Intro.h"
#include "engine/Application.h"
#include "engine/HtmlLog.h"
#include "render/LogoParticles.h"
#include "render/ParticleSystem.h"
#include "render/LogoParticlesPng.h"
#include "support/GlTestSupport.h"
#include "support/TestSupport.h"

#include <SDL/SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>

using namespace testing_support;

namespace {

// 20000 of the 51200 pixels lit, spread over the whole picture.
PngPicture benchLogo() {
    PngPicture picture(320, 160, 3);
    int lit = 0;
    for (int i = 0; i < 320 * 160 && lit < 20000; ++i) {
        if (i % 5 < 2) {
            uint8_t* p = &picture.pixels[static_cast<size_t>(i) * 3];
            p[0] = 200;
            p[1] = static_cast<uint8_t>(i);
            p[2] = 90;
            ++lit;
        }
    }
    return picture;
}

void LogoParticlesUpdate(benchmark::State& state) {
    logoSequence = LogoSequence();
    LogoParticles logo("data/logo.png");
    if (!logo.system || logo.system->count != 20000) {
        state.SkipWithError("the logo did not give 20000 particles");
        return;
    }
    for (auto _ : state)
        logo.update(16.0);
    state.counters["particles"] = 20000;
}
BENCHMARK(LogoParticlesUpdate)->Unit(benchmark::kMillisecond);

// Each measured frame is followed by winding the intro clock back, so every frame is
// taken at the same point of the timeline; 250 frames keep the elements' own clocks
// inside the same stretch of their animations.
void IntroUpdate(benchmark::State& state) {
    logoSequence = LogoSequence();
    Intro intro;
    const double at = static_cast<double>(state.range(0)) * 1000.0;
    while (intro.time + 16.0 <= at)
        intro.update(16.0);
    for (auto _ : state) {
        intro.update(16.0);
        state.PauseTiming();
        intro.time -= 16.0;
        state.ResumeTiming();
    }
}
BENCHMARK(IntroUpdate)->Arg(5)->Arg(30)->Arg(60)->Iterations(250)->Repetitions(5)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    XvfbSession xvfb;
    if (!xvfb.start())
        return 1;
    TempDir dir;
    makeDirs(dir.file("data"));
    writePng(dir.file("data/logo.png"), benchLogo());
    writeFile(dir.file("data/HEMIHEAD.ttf"), readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    PngPicture title(512, 512, 3);
    for (uint8_t& byte : title.pixels)
        byte = 128;
    writePng(dir.file("data/velmora2.png"), title);
    std::string names;
    for (int i = 0; i < 43; ++i)
        names += "Name " + std::to_string(i) + "\n";
    writeFile(dir.file("names.txt"), names);
    if (chdir(dir.path().c_str()) != 0)
        return 1;

    testing_support::openTestWindow("intro bench");
    logOpen(dir.file("log.html"), "LOG", "", "RZ_Engine");
    benchmark::RunSpecifiedBenchmarks();
    logClose();
    SDL_Quit();
    return 0;
}
