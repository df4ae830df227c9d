#pragma once
// A piece of music in tracker form: patterns of 64 rows, one cell per row and channel,
// played in the order of an order list. The same song is rendered by the synthesiser
// (for the sampled formats) and written as a ProTracker or FastTracker module.

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

// Sounds, numbered as the module writers number their samples (0 = none).
enum Instrument { NoInstrument = 0, Kick, Snare, Hat, Bass, Lead, Pluck, LeadEcho, instrumentCount };

// Channels of a song, in this order.
enum Channel { DrumChannel = 0, HatChannel, BassChannel, LeadChannel, ChordChannel, EchoChannel, channelCount };

constexpr int noNote = -1;
constexpr int noteOff = -2;
constexpr int patternRows = 64;
constexpr int drumNote = 60; // drums sound at their own pitch on this note

struct Cell {
    int note = noNote;  // MIDI note number, noNote or noteOff
    int instrument = 0; // Instrument, with a note
    int volume = 64;    // 0..64, with a note
};

struct Pattern {
    Cell cells[patternRows][channelCount];
};

struct Song {
    std::string title;
    int speed = 6;    // ticks per row
    int tempo = 125;  // tracker tempo: a tick lasts 2.5 / tempo seconds
    std::vector<Pattern> patterns;
    std::vector<int> order; // pattern numbers in playing order

    double rowSeconds() const { return speed * 2.5 / tempo; }
    int rowCount() const { return static_cast<int>(order.size()) * patternRows; }
    double seconds() const { return rowCount() * rowSeconds(); }
    const Cell& cell(int row, int channel) const {
        return patterns[order[row / patternRows]].cells[row % patternRows][channel];
    }
};

// What a track is made of: the composer turns it into a Song.
struct SongPlan {
    std::string title;
    uint32_t seed = 1;
    int root = 45;             // MIDI note of the key's tonic in the bass octave
    int mode = 0;              // 0 natural minor, 1 dorian, 2 harmonic minor, 3 major
    int tempo = 125;           // tracker tempo at speed 6; four rows make a beat
    std::string sections;      // one letter per pattern: I i A B C b o (see Composer.cpp)
    int bassStyle = 0;         // 0 driving, 1 syncopated, 2 long notes
    int drumStyle = 0;         // 0 four on the floor, 1 broken beat, 2 half time
};

Song composeSong(const SongPlan& plan);

} // namespace demo
