// Cost of the spectrum visualiser per frame: the band update (256 bars from 768
// spectrum bins of each channel) and the drawing of the 256-box field, playing and
// idle, at the 1280 x 720 layout (its box is 553 x 361 pixels). Drawing is timed up to
// glFinish, so the figure holds the rasteriser's work too. Runs in a window of its own
// on a private X server.
#include "app/Visualiser.h"
#include "audio/SpectrumData.h"
#include "engine/Application.h"
#include "support/GlTestSupport.h"
#include "support/TestSupport.h"

#include <GL/gl.h>
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

// A spectrum that moves from frame to frame, so bars both rise and fall.
void fillSpectrum(SpectrumData& data, int frame) {
    for (int i = 0; i < SpectrumData::spectrumSize; ++i) {
        const float v = 0.02f * (1.0f + std::sin(0.05f * i + 0.3f * frame));
        data.spectrumLeft[i] = v;
        data.spectrumRight[i] = v * 0.5f;
    }
    for (int k = 0; k < SpectrumData::waveSize; ++k)
        data.waveLeft[k] = data.waveRight[k] = 0.3f * std::sin(0.1f * k + frame);
}

const Vector4 visualiserBox(1015 * 2 / 3.0f, 204 * 2 / 3.0f, 829 * 2 / 3.0f, 542 * 2 / 3.0f);

} // namespace

static void VisualiserUpdate(benchmark::State& state) {
    SpectrumData data;
    fillSpectrum(data, 0);
    SpectrumData quiet; // alternating with silence keeps every bar moving
    Visualiser visualiser(&data);
    int frame = 0;
    for (auto _ : state) {
        visualiser.source = (++frame & 1) ? &data : &quiet;
        visualiser.update(16.7);
        benchmark::DoNotOptimize(visualiser.bars[255]);
    }
}
BENCHMARK(VisualiserUpdate)->Unit(benchmark::kMicrosecond);

// range(0): 1 playing, 0 the idle wave. range(1): 1 times up to glFinish (the frame's
// whole cost, rasterising included), 0 times only the calls (the finish is paused out).
static void VisualiserDraw(benchmark::State& state) {
    SpectrumData data;
    fillSpectrum(data, 3);
    data.valid = state.range(0) != 0;
    const bool finishTimed = state.range(1) != 0;
    Visualiser visualiser(&data);
    visualiser.update(16.7);
    glEnable(GL_DEPTH_TEST);
    for (auto _ : state) {
        application.timer.elapsed += 16.7;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        visualiser.draw(visualiserBox);
        if (finishTimed) {
            glFinish();
        } else {
            state.PauseTiming();
            glFinish();
            state.ResumeTiming();
        }
    }
    state.SetLabel(std::string(data.valid ? "playing" : "idle") + (finishTimed ? ", to glFinish" : ", calls only"));
}
BENCHMARK(VisualiserDraw)->Args({1, 0})->Args({0, 0})->Args({1, 1})->Args({0, 1})->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    testing_support::XvfbSession xvfb;
    if (!xvfb.start())
        return 1;
    testing_support::openTestWindow("visualiser bench");
    benchmark::RunSpecifiedBenchmarks();
    SDL_Quit();
    return 0;
}
