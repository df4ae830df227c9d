#pragma once
// The synthesiser: plays a Song with subtractive voices and synthesised drums into a
// stereo buffer, and makes the samples that the module writers store. Plain float
// arithmetic and a fixed noise generator: the same song always renders to the same
// samples.

#include "Song.h"

#include <vector>

namespace demo {

struct Render {
    int sampleRate = 44100;
    std::vector<float> left, right;
    int seconds() const { return static_cast<int>(left.size()) / sampleRate; }
};

// Renders the song and lets the last notes and echoes ring out; the result lasts a
// whole number of seconds (at least the song plus a short tail), ends in a short fade
// and peaks at -1 dBFS.
Render renderSong(const Song& song, int sampleRate);

// One note of an instrument as a sample for a module: drums and the pluck are one-shot
// sounds at drumNote / middle C; Bass, Lead and LeadEcho are one band-limited cycle
// of periodSamples samples, to be looped.
std::vector<float> bakeOneShot(Instrument instrument, int sampleRate, int midiNote);
std::vector<float> bakeCycle(Instrument instrument, int periodSamples);

// 16-bit PCM WAV, mono (the two sides mixed) or stereo.
bool writeWav(const Render& render, const std::string& path, bool mono);

} // namespace demo
