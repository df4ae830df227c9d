#pragma once
// The last captureFrames stereo frames of output, for wave data and spectra. The mixer
// keeps each block it mixed here; the library's callers read the newest frames back.
//
// Threads: keep runs on the audio thread at the end of each mix pass; the readers run on
// the main thread or any other. captureLock guards everything, and is held just long
// enough to copy frames in or out.

#include "audio/SoundLibrary.h"

#include <cstddef>
#include <mutex>
#include <vector>

class Capture {
public:
    Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    void keep(const float* stereo, size_t frames); // audio thread: a block just mixed
    // The last count samples of one side (0 left, 1 right), oldest first; count <= captureFrames.
    void copyWave(float* values, size_t count, int channelOffset);
    size_t written();                               // frames ever captured
    // Calls read with the newest captureFrames frames (stereo, oldest first, one run)
    // while they cannot change; returns the written() they belong to.
    template <typename Read> size_t readNewest(Read read) {
        std::lock_guard<std::mutex> guard(captureLock);
        read(&frames[(captureWrite % captureFrames) * 2]);
        return captureWrite;
    }

private:
    std::mutex captureLock; // guards frames, captureWrite and the wave copies
    // Each frame is kept twice: ring frame i sits at i and at i + captureFrames, so the
    // newest captureFrames frames are always one run.
    std::vector<float> frames;       // 2 * captureFrames stereo frames
    size_t captureWrite = 0;         // frames ever captured
    // Both sides' last waveCount samples as of captureWrite == waveWrite: the right
    // side's request after the left one costs a copy.
    std::vector<float> waves[2];     // captureFrames samples each
    size_t waveWrite = size_t(-1);
    size_t waveCount = 0;
};
