#pragma once
// What the sound system captured of the output this frame, for the visualiser: the
// last 1024 samples of each output channel and the magnitude spectra of the last 4096
// (2048 linear bins of 48000 / 4096 = 11.7 Hz; a full-scale sine reads about 1.0 in
// its bin). Owned by SoundSystem; written and read on the main thread only.

struct SpectrumData {
    static constexpr int waveSize = 1024;
    static constexpr int spectrumSize = 2048;

    SpectrumData()
        : waveLeft(new float[waveSize]()), waveRight(new float[waveSize]()),
          spectrumLeft(new float[spectrumSize]()), spectrumRight(new float[spectrumSize]()) {}
    ~SpectrumData() {
        delete[] waveLeft;
        delete[] waveRight;
        delete[] spectrumLeft;
        delete[] spectrumRight;
    }
    SpectrumData(const SpectrumData&) = delete;
    SpectrumData& operator=(const SpectrumData&) = delete;

    float* waveLeft;      // [1024] output channel 0, oldest first
    float* waveRight;     // [1024] output channel 1
    float* spectrumLeft;  // [2048] spectrum of channel 0, triangle window
    float* spectrumRight; // [2048] spectrum of channel 1
    bool valid = false;   // true only when this frame's update filled the four arrays
};
