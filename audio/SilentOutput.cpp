// The silent output: a thread of its own mixes one device buffer at a time at the pace
// real time would take, and drops the result. With it, positions, lengths and ends of
// tracks behave as with a device when there is none.

#include "audio/Mixer.h"
#include "audio/Output.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct SilentState {
    Mixer* mixer = nullptr;            // not owned
    OutputFormat format;
    std::atomic<bool> stopping{false}; // asks the thread to end
    std::thread thread;
};

void run(SilentState& state) {
    using clock = std::chrono::steady_clock;
    const auto block = std::chrono::duration<double>(double(state.format.bufferFrames) / state.format.rate);
    auto next = clock::now();
    while (!state.stopping.load()) {
        {
            Mixer::Pass pass(*state.mixer);
            pass.mix(pass.scratch(), state.format.bufferFrames);
        }
        next += std::chrono::duration_cast<clock::duration>(block);
        auto now = clock::now();
        if (next < now - std::chrono::milliseconds(200))
            next = now; // the machine stalled: carry on from here rather than race to catch up
        std::this_thread::sleep_until(next);
    }
}

void stop(Output& output) {
    auto* state = static_cast<SilentState*>(output.state);
    state->stopping.store(true);
    state->thread.join();
    delete state;
    output.state = nullptr;
}

} // namespace

bool startSilentOutput(Output& output, Mixer& mixer, const OutputFormat& format) {
    auto* state = new SilentState();
    state->mixer = &mixer;
    state->format = format;
    try {
        state->thread = std::thread(run, std::ref(*state));
    } catch (...) {
        delete state;
        return false;
    }
    output.type = OutputType::NoSound;
    output.state = state;
    output.stop = stop;
    output.mix = nullptr;
    return true;
}
