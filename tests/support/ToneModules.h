#pragma once
// Tiny tracker modules for tests: a 4-channel ProTracker MOD ("M.K.") and a FastTracker 2
// XM, each with one looped sample that one note plays from the first row for a given
// number of rows (speed 6, 125 BPM: 120 ms a row), so the length and the tone of the
// rendered module are known in advance. Laid out by the demo generator's ModuleWriter.

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct ModuleTone {
    int rows = 16;                 // song length in rows, 1..64; 120 ms each
    int cycleSamples = 32;         // sample points in one cycle of the looped sine
    std::vector<int8_t> extraData; // appended to the sample (not looped): makes big files
    int orders = 1;                // XM: times the pattern plays
    int voices = 1;                // XM: more than 1 adds voices striking notes every 4 rows
};

// MOD: the note is C-2 (period 428), 7093789.2 / 856 = 8287 Hz playback, so the tone
// is 8287 / cycleSamples Hz (259 Hz for 32).
std::string makeModModule(const ModuleTone& tone);
// XM: the note is C-4, 8363 Hz playback: 8363 / cycleSamples Hz (261 Hz for 32).
std::string makeXmModule(const ModuleTone& tone);

double modToneFrequency(const ModuleTone& tone);
double xmToneFrequency(const ModuleTone& tone);

// A module whose note climbs a fourth every 8 rows (0.96 s), from the tone of a
// 32-point sine at C-2 (MOD) or C-4 (XM): step k sounds moduleStepFrequency(xm, k).
// A stretch of it says where in the song it came from. MOD: 1..5 steps, XM: 1..8.
std::string makeModSteps(int steps);
std::string makeXmSteps(int steps);
double moduleStepFrequency(bool xm, int step);
constexpr double moduleStepSeconds = 0.96;

} // namespace testing_support
