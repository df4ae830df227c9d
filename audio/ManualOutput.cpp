// The manual output: nothing mixes until mix is called, which mixes exactly the frames
// asked for on the caller's thread. Tests and benchmarks advance the output with it and
// read exactly what was mixed. It waits (up to a second a block) for any playing stream
// to have decoded that far, so what they hear does not depend on thread timing.

#include "audio/Mixer.h"
#include "audio/Output.h"
#include "audio/Sound.h"
#include "audio/SoundResult.h"

#include <algorithm>
#include <chrono>

namespace {

// When a block has to wait for a stream, it waits for the ring to be as full as its
// decoding thread fills it (all but one decoding step): a test or benchmark mixing
// faster than real time then wakes once per ring rather than once per decoded step, and
// the decoding thread fills it in one go instead of taking turns with the mixer on a
// shared core.
constexpr size_t refillFrames = Sound::ringFrames;
constexpr std::chrono::seconds longestWait(1);

int mix(Output& output, int frames, float* stereo) {
    if (frames < 0)
        return SoundResult::InvalidParameter;
    Mixer::Pass pass(*static_cast<Mixer*>(output.state));
    size_t left = size_t(frames);
    while (left > 0) {
        size_t block = std::min(left, mixBlockFrames);
        pass.waitForStreams(block, refillFrames, std::chrono::steady_clock::now() + longestWait);
        if (stereo) {
            pass.mix(stereo, block);
            stereo += block * 2;
        } else {
            pass.mix(pass.scratch(), block);
        }
        left -= block;
    }
    return SoundResult::Ok;
}

void stop(Output& output) { output.state = nullptr; }

} // namespace

bool startManualOutput(Output& output, Mixer& mixer, const OutputFormat&) {
    output.type = OutputType::Manual;
    output.state = &mixer; // not owned
    output.stop = stop;
    output.mix = mix;
    return true;
}
