// Cost of one whole player screen frame (layers, scroller, list, visualiser, time,
// buttons) at 1280 x 720 with nothing playing, issued and finished: drawn over a cleared
// window, and as the program draws a window its composite fills, over what the last
// frame left (only what was drawn live is copied again). And the cost of routing one
// mouse event through the ten buttons. The screen is loaded from a working folder of
// test pictures and a ten-track catalogue. Runs on a private X server.
#include "app/Player.h"
#include "app/PlayerScreen.h"
#include "app/PlayerScreenWorkspace.h"
#include "engine/Application.h"
#include "support/GlTestSupport.h"
#include "support/TestSupport.h"

#include <GL/gl.h>
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

namespace {
PlayerScreen* screen = nullptr;
} // namespace

static void ScreenFrame(benchmark::State& state) {
    for (auto _ : state) {
        testing_support::drawScreenFrame(*screen, 16.7);
        glFinish();
    }
}
BENCHMARK(ScreenFrame)->Unit(benchmark::kMicrosecond);

static void ScreenFrameOverTheLastOne(benchmark::State& state) {
    for (auto _ : state) {
        testing_support::drawScreenFrame(*screen, 16.7, true);
        glFinish();
    }
}
BENCHMARK(ScreenFrameOverTheLastOne)->Unit(benchmark::kMicrosecond);

static void MouseEventThroughButtons(benchmark::State& state) {
    testing_support::pointAt(1300, 950); // empty space: every button is tested and missed
    MouseState mouse = application.mouse;
    for (auto _ : state)
        benchmark::DoNotOptimize(screen->handleMouse(mouse));
}
BENCHMARK(MouseEventThroughButtons);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    testing_support::XvfbSession xvfb;
    if (!xvfb.start())
        return 1;
    testing_support::openTestWindow("screen bench");
    {
        testing_support::ScreenWorkspace workspace;
        screen = new PlayerScreen();
        screen->load(workspace.soundSystem());
        screen->active = true;
        testing_support::drawScreenFrame(*screen);
        benchmark::RunSpecifiedBenchmarks();
        delete screen;
    }
    SDL_Quit();
    return 0;
}
