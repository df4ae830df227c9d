#pragma once
// Lays a tracker module out as the bytes of a ProTracker MOD ("M.K.", 4 channels, 8-bit
// samples, 31 sample slots) or a FastTracker 2 XM (version 1.04, linear frequencies, one
// sample per instrument, 8- or 16-bit). The demo's songs (SongWriter.h) and the tests'
// tone modules (tests/support/ToneModules.h) are both written through it. It knows the
// formats only: what the patterns hold and how the samples sound is the caller's.
// A small library of its own, with no dependencies, so that tests can link it alone.

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

// One sample: a MOD sample slot, or an XM instrument with this one sample.
struct TrackerSample {
    std::string name;
    std::vector<int16_t> points; // -128..127 when 8-bit (every MOD sample), else the 16-bit range
    bool sixteenBit = false;     // XM only
    int loopStart = 0;           // in points
    int loopLength = 0;          // in points; 0: no loop
    int volume = 64;             // 0..64
    int panning = 128;           // XM: 0..255, 128 the centre
    int relativeNote = 0;        // XM: semitones added to every note
};

// One cell of a pattern. A MOD cell names its note by Amiga period, an XM cell by number.
struct TrackerCell {
    int instrument = 0; // 1-based sample or instrument; 0: none
    int period = 0;     // MOD: Amiga period (428 is C-2); 0: none
    int effect = 0;     // MOD: effect command and its parameter
    int param = 0;
    int note = 0;       // XM: 1..96 (49 is C-4), 97 key off; 0: none
    int volume = -1;    // XM: volume column 0..64; -1: none
};

struct TrackerPattern {
    int rows = 64;                  // MOD: always 64; XM: 1..256
    std::vector<TrackerCell> cells; // rows * channels, row after row
};

struct TrackerModule {
    std::string title;
    std::string trackerName;          // XM: the program that wrote it
    int channels = 4;                 // MOD: always 4
    int speed = 6;                    // XM: ticks per row (MOD sets it with effect F)
    int tempo = 125;                  // XM: tracker tempo (MOD: effect F too)
    std::vector<int> order;           // pattern numbers in playing order
    std::vector<TrackerPattern> patterns;
    std::vector<TrackerSample> samples; // MOD: at most 31
};

std::string modBytes(const TrackerModule& module);
std::string xmBytes(const TrackerModule& module);

} // namespace demo
