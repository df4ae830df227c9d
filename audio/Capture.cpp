/*
 * Keeps the newest captureFrames stereo frames the mixer produced and hands them out as
 * single-side sample arrays. keep stores each frame twice, so the newest frames always form one
 * unwrapped run; copyWave splits that run into both sides at once and reuses the split until new
 * frames arrive or the count changes. Every method takes captureLock.
 */
#include "audio/Capture.h"

#include <algorithm>
#include <cstring>

namespace {

// Both sides' samples out of a run of captured frames: fixed length, vectorised.
constexpr size_t waveRun = 256;
void splitChannels(float* __restrict left, float* __restrict right, const float* __restrict stereo) {
    for (size_t i = 0; i < waveRun; ++i) {
        left[i] = stereo[i * 2];
        right[i] = stereo[i * 2 + 1];
    }
}

} // namespace

Capture::Capture() : frames(size_t(captureFrames) * 4, 0.0f) {
    waves[0].assign(captureFrames, 0.0f);
    waves[1].assign(captureFrames, 0.0f);
}

void Capture::keep(const float* stereo, size_t count) {
    std::lock_guard<std::mutex> guard(captureLock);
    // A block longer than the ring keeps only its newest frames: count = captureFrames + 10 skips
    // the first 10.
    size_t skip = count > size_t(captureFrames) ? count - captureFrames : 0;
    size_t left = count - skip;
    const float* from = stereo + skip * 2;
    while (left > 0) {
        size_t at = captureWrite % captureFrames;
        size_t run = std::min(left, size_t(captureFrames) - at);
        std::memcpy(&frames[at * 2], from, run * 2 * sizeof(float));
        // The mirror copy, captureFrames further on, keeps the newest frames contiguous.
        std::memcpy(&frames[(at + captureFrames) * 2], from, run * 2 * sizeof(float));
        from += run * 2;
        left -= run;
        captureWrite += run;
    }
}

void Capture::copyWave(float* values, size_t count, int channelOffset) {
    std::lock_guard<std::mutex> guard(captureLock);
    if (captureWrite != waveWrite || count != waveCount) {
        // The run ends just before the ring position plus captureFrames, at the newest frame;
        // count <= captureFrames keeps start non-negative.
        size_t start = captureWrite % captureFrames + captureFrames - count;
        const float* from = &frames[start * 2];
        float* left = waves[0].data();
        float* right = waves[1].data();
        size_t i = 0;
        // Whole 256-frame runs go through the vectorised split, and the rest goes frame by frame.
        for (; i + waveRun <= count; i += waveRun)
            splitChannels(left + i, right + i, from + i * 2);
        for (; i < count; ++i) {
            left[i] = from[i * 2];
            right[i] = from[i * 2 + 1];
        }
        waveWrite = captureWrite;
        waveCount = count;
    }
    // channelOffset indexes waves directly, so it must be 0 or 1.
    std::memcpy(values, waves[channelOffset].data(), count * sizeof(float));
}

size_t Capture::written() {
    std::lock_guard<std::mutex> guard(captureLock);
    return captureWrite;
}
