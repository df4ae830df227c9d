// The composer: turns a SongPlan into patterns. Each letter of the plan's sections is
// one 64-row pattern of four bars (16 rows each, four rows to a beat); a letter that
// comes back reuses its pattern, as trackers do.
//   I  intro: arpeggiated chords, hats join in the second half
//   i  second intro: drums and bass join
//   A  verse: the main melody over the main progression
//   C  the verse again with the melody varied
//   B  chorus: its own progression, a higher melody in longer notes
//   b  breakdown: no kick, long bass notes, a sparse melody
//   o  ending: a last phrase, a final chord on the tonic, then silence
// Everything comes from a small deterministic generator seeded by the plan.

#include "Song.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace demo {

namespace {

// Park-Miller style generator with fixed arithmetic, so every build composes alike.
class Dice {
public:
    explicit Dice(uint32_t seed) : state(seed ? seed : 1) {}
    uint32_t next() {
        state = static_cast<uint32_t>((static_cast<uint64_t>(state) * 48271u) % 2147483647u);
        return state;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }

private:
    uint32_t state;
};

const int scales[4][7] = {
    {0, 2, 3, 5, 7, 8, 10}, // natural minor
    {0, 2, 3, 5, 7, 9, 10}, // dorian
    {0, 2, 3, 5, 7, 8, 11}, // harmonic minor
    {0, 2, 4, 5, 7, 9, 11}, // major
};

// Four-bar progressions as scale degrees of the chord roots.
const int progressions[][4] = {
    {0, 5, 2, 6}, {0, 3, 6, 2}, {0, 6, 5, 6}, {5, 6, 0, 0}, {0, 4, 5, 3}, {3, 4, 0, 0}, {0, 2, 3, 4},
};
constexpr int progressionCount = sizeof progressions / sizeof progressions[0];

// Rhythms of one bar of melody: onset row and length in rows, ending with -1.
const int rhythms[][12] = {
    {0, 4, 4, 2, 6, 2, 8, 6, 14, 2, -1},
    {0, 3, 3, 3, 6, 2, 8, 4, 12, 4, -1},
    {0, 2, 2, 2, 4, 4, 10, 2, 12, 4, -1},
    {0, 6, 6, 2, 8, 8, -1},
    {0, 8, 8, 8, -1},
    {0, 16, -1},
};

struct Voicing {
    int root;
    int mode;
    int pitch(int degree, int octave) const { // degree may be negative or above 6
        int octaveShift = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
        int inScale = degree - octaveShift * 7;
        return root + 12 * (octave + octaveShift) + scales[mode][inScale];
    }
};

void put(Pattern& p, int row, int channel, int note, int instrument, int volume) {
    if (row < 0 || row >= patternRows)
        return;
    Cell& c = p.cells[row][channel];
    c.note = note;
    c.instrument = note >= 0 ? instrument : 0;
    c.volume = volume;
}

void release(Pattern& p, int row, int channel) {
    if (row >= 0 && row < patternRows && p.cells[row][channel].note == noNote)
        p.cells[row][channel].note = noteOff;
}

void addDrums(Pattern& p, int style, bool kick, bool fill, int bars) {
    for (int bar = 0; bar < bars; ++bar) {
        int b = bar * 16;
        if (kick) {
            put(p, b, DrumChannel, drumNote, Kick, 64);
            if (style == 0) {
                put(p, b + 8, DrumChannel, drumNote, Kick, 64);
            } else if (style == 1) {
                put(p, b + 6, DrumChannel, drumNote, Kick, 56);
                put(p, b + 10, DrumChannel, drumNote, Kick, 60);
            } else {
                put(p, b + 10, DrumChannel, drumNote, Kick, 56);
            }
        }
        if (style == 2) {
            put(p, b + 8, DrumChannel, drumNote, Snare, 52);
        } else {
            put(p, b + 4, DrumChannel, drumNote, Snare, 50);
            put(p, b + 12, DrumChannel, drumNote, Snare, 50);
        }
        for (int r = 0; r < 16; r += 2)
            put(p, b + r, HatChannel, drumNote, Hat, (r % 4 == 2) ? 34 : 22);
    }
    if (fill) {
        for (int r = 56; r < 64; r += (r < 60 ? 2 : 1))
            put(p, r, DrumChannel, drumNote, Snare, 30 + (r - 56) * 4);
    }
}

void addBass(Pattern& p, const Voicing& v, const int* progression, int style, int bars) {
    for (int bar = 0; bar < bars; ++bar) {
        int b = bar * 16;
        int root = v.pitch(progression[bar], 0);
        int fifth = v.pitch(progression[bar] + 4, 0);
        if (style == 0) {
            for (int r = 0; r < 16; r += 2)
                put(p, b + r, BassChannel, (r % 8 == 6) ? root + 12 : root, Bass, r % 4 == 0 ? 52 : 44);
        } else if (style == 1) {
            const int rows[6] = {0, 3, 6, 8, 11, 14};
            const int notes[6] = {root, root, root + 12, root, fifth, root};
            for (int k = 0; k < 6; ++k) {
                put(p, b + rows[k], BassChannel, notes[k], Bass, k % 3 == 0 ? 54 : 44);
                release(p, b + rows[k] + 2, BassChannel);
            }
        } else {
            put(p, b, BassChannel, root, Bass, 52);
            put(p, b + 8, BassChannel, fifth, Bass, 46);
            release(p, b + 15, BassChannel);
        }
    }
}

void addChords(Pattern& p, const Voicing& v, const int* progression, int volume, int bars, int firstRow = 0) {
    for (int bar = 0; bar < bars; ++bar) {
        int degree = progression[bar];
        const int steps[4] = {0, 2, 4, 7};
        for (int r = 0; r < 16; r += 2) {
            int row = bar * 16 + r;
            if (row < firstRow)
                continue;
            int k = (r / 2) % 4;
            if ((r / 8) % 2 == 1)
                k = 3 - k; // up, then down
            put(p, row, ChordChannel, v.pitch(degree + steps[k], 1), Pluck, volume);
        }
    }
}

// A melody over four bars: chord tones on the strong rows, steps in between.
void addMelody(Pattern& p, const Voicing& v, const int* progression, Dice& dice, const int* rhythmOfBar,
               int lowDegree, int highDegree, int volume, int bars) {
    int degree = (lowDegree + highDegree) / 2;
    for (int bar = 0; bar < bars; ++bar) {
        const int* rhythm = rhythms[rhythmOfBar[bar]];
        int chord = progression[bar];
        for (int k = 0; rhythm[k] >= 0; k += 2) {
            int onset = rhythm[k], length = rhythm[k + 1];
            if (onset % 8 == 0 || length >= 6) {
                // Nearest chord tone to where the melody is.
                int best = degree, bestGap = 99;
                for (int d = lowDegree; d <= highDegree; ++d) {
                    int inChord = ((d - chord) % 7 + 7) % 7;
                    if (inChord == 0 || inChord == 2 || inChord == 4) {
                        int gap = std::abs(d - degree) * 2 + (d == degree ? 1 : 0);
                        if (gap < bestGap) {
                            bestGap = gap;
                            best = d;
                        }
                    }
                }
                degree = best;
            } else {
                const int moves[6] = {-2, -1, -1, 1, 1, 2};
                degree = std::clamp(degree + moves[dice.below(6)], lowDegree, highDegree);
            }
            int row = bar * 16 + onset;
            put(p, row, LeadChannel, v.pitch(degree, 2), Lead, volume);
            if (length >= 3)
                release(p, row + length - 1, LeadChannel);
        }
    }
}

void addEcho(Pattern& p) {
    const int delay = 3;
    for (int row = delay; row < patternRows; ++row) {
        const Cell& c = p.cells[row - delay][LeadChannel];
        if (c.note >= 0)
            put(p, row, EchoChannel, c.note, LeadEcho, c.volume * 2 / 5);
        else if (c.note == noteOff)
            release(p, row, EchoChannel);
    }
}

Pattern makeSection(char kind, const SongPlan& plan, const Voicing& v, const int* mainProgression,
                    const int* chorusProgression, uint32_t seed) {
    Pattern p;
    Dice dice(seed);
    int verseRhythm[4] = {0, 1, 0, 3};
    int variedRhythm[4] = {2, 1, 2, 4};
    int chorusRhythm[4] = {3, 4, 3, 5};
    int sparseRhythm[4] = {4, 5, 4, 5};
    switch (kind) {
    case 'I':
        addChords(p, v, mainProgression, 30, 4);
        for (int r = 32; r < 64; r += 2)
            put(p, r, HatChannel, drumNote, Hat, r % 4 == 2 ? 26 : 16);
        break;
    case 'i':
        addDrums(p, plan.drumStyle, true, true, 4);
        addBass(p, v, mainProgression, plan.bassStyle, 4);
        addChords(p, v, mainProgression, 28, 4);
        break;
    case 'A':
    case 'C':
        addDrums(p, plan.drumStyle, true, kind == 'C', 4);
        addBass(p, v, mainProgression, plan.bassStyle, 4);
        addChords(p, v, mainProgression, 22, 4);
        addMelody(p, v, mainProgression, dice, kind == 'A' ? verseRhythm : variedRhythm, 0, 9, 48, 4);
        break;
    case 'B':
        addDrums(p, plan.drumStyle, true, true, 4);
        addBass(p, v, chorusProgression, plan.bassStyle == 2 ? 0 : plan.bassStyle, 4);
        addChords(p, v, chorusProgression, 28, 4);
        addMelody(p, v, chorusProgression, dice, chorusRhythm, 4, 12, 50, 4);
        break;
    case 'b':
        addDrums(p, 2, false, false, 4);
        addBass(p, v, chorusProgression, 2, 4);
        addChords(p, v, chorusProgression, 26, 4);
        addMelody(p, v, chorusProgression, dice, sparseRhythm, 2, 9, 40, 4);
        break;
    case 'o':
    default: {
        addDrums(p, plan.drumStyle, true, false, 2);
        addBass(p, v, mainProgression, plan.bassStyle, 2);
        addChords(p, v, mainProgression, 24, 2);
        addMelody(p, v, mainProgression, dice, verseRhythm, 0, 9, 44, 2);
        // The final chord: everything lands on the tonic and rings for a bar.
        put(p, 32, DrumChannel, drumNote, Kick, 64);
        put(p, 32, HatChannel, drumNote, Hat, 30);
        put(p, 32, BassChannel, v.pitch(0, 0), Bass, 56);
        put(p, 32, LeadChannel, v.pitch(7, 2), Lead, 48);
        const int ending[4] = {0, 0, 0, 0};
        addChords(p, v, ending, 26, 3, 32);
        release(p, 48, ChordChannel);
        release(p, 52, BassChannel);
        release(p, 52, LeadChannel);
        break;
    }
    }
    addEcho(p);
    return p;
}

} // namespace

Song composeSong(const SongPlan& plan) {
    Song song;
    song.title = plan.title;
    song.speed = 6;
    song.tempo = plan.tempo;
    Dice dice(plan.seed);
    Voicing v{plan.root, plan.mode};
    int main = dice.below(progressionCount);
    int chorus = (main + 1 + dice.below(progressionCount - 1)) % progressionCount;
    std::map<char, int> patternOf;
    for (char kind : plan.sections) {
        auto known = patternOf.find(kind);
        if (known == patternOf.end()) {
            uint32_t seed = plan.seed * 31u + static_cast<uint32_t>(kind) * 7919u;
            song.patterns.push_back(makeSection(kind, plan, v, progressions[main], progressions[chorus], seed));
            known = patternOf.emplace(kind, static_cast<int>(song.patterns.size()) - 1).first;
        }
        song.order.push_back(known->second);
    }
    return song;
}

} // namespace demo
