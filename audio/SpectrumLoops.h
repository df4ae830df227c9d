#pragma once
// The spectra's two inner loops, on captureFrames frames at a time: the window over the
// captured frames, and the split of one complex transform into both sides' magnitudes.
// On x86-64 each is built twice, for AVX2 (eight floats at a time, a third cheaper than
// four) and for any processor; the processor decides at start-up which runs.
//
// Threads: plain functions on the caller's arrays; any thread.

struct SpectrumLoops {
    // The newest captured frames (stereo, oldest first) times the window's gain, as an
    // interleaved complex input: left real, right imaginary. Triangle or rectangle.
    void (*applyWindow)(float* out, const float* frames, bool triangle);
    // Splits the transform z of left + i right (captureFrames complex values) into the
    // two sides' magnitudes, captureFrames / 2 bins each, times scale.
    void (*splitMagnitudes)(const float* z, float* left, float* right, float scale);
};

extern const SpectrumLoops plainSpectrumLoops; // for any processor
const SpectrumLoops& spectrumLoops();         // what this processor runs: the wide ones where it can
