// Cost of one scroller frame on the main thread: advancing the scroll, mapping the text
// onto the 168 x 9 dots, waking the four workers, waiting for their 1512 dot steps and
// sorting the draw list. Target: at most 0.3 ms per frame. Needs no window.
#include "app/Scroller.h"

#include <benchmark/benchmark.h>

static void ScrollerUpdate(benchmark::State& state) {
    Scroller scroller(nullptr);
    scroller.setText(" Welcome to VELMORA Volume II. A longer line of text that keeps scrolling. ", false, false);
    for (int i = 0; i < 100; ++i)
        scroller.update(16.0); // past the leading blanks, into the text
    for (auto _ : state)
        scroller.update(16.0);
    state.SetLabel("update(16 ms), four workers");
}
BENCHMARK(ScrollerUpdate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// The same with the CPU time of all threads (main and workers): the work per frame,
// apart from waiting for a core on a busy machine.
BENCHMARK(ScrollerUpdate)->Name("ScrollerUpdateAllThreadsCpu")->Unit(benchmark::kMillisecond)->MinTime(2.0)
    ->MeasureProcessCPUTime();

// The dot steps alone, on one thread: the work the four workers share.
static void DotStepsOneThread(benchmark::State& state) {
    Scroller scroller(nullptr);
    for (auto _ : state)
        for (Dot& dot : scroller.dots)
            dot.step(16.0);
    benchmark::DoNotOptimize(scroller.dots.data());
}
BENCHMARK(DotStepsOneThread)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
