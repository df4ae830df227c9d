#include "SongWriter.h"

#include "ModuleWriter.h"
#include "Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace demo {

namespace {

bool save(const std::string& data, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    return std::fclose(file) == 0 && ok;
}

// Brings a note into [low, high] by whole octaves.
int fold(int note, int low, int high) {
    while (note < low)
        note += 12;
    while (note > high)
        note -= 12;
    return note;
}

const char* const sampleNames[instrumentCount] = {"", "kick", "snare", "hat", "bass", "lead", "pluck", "lead echo"};

// --- ProTracker ---

// Amiga periods of C-1 .. B-3; C-2 (428) plays a sample at 8363 Hz, which the
// generator takes as MIDI note 60.
const int periods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
                         302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

std::vector<int16_t> toEightBit(const std::vector<float>& samples) {
    std::vector<int16_t> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = static_cast<int8_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 127.0f));
    return out;
}

// The sample of one instrument, and the semitones added to its notes before the period
// lookup.
TrackerSample modSample(Instrument instrument, int* transpose) {
    TrackerSample s;
    s.name = sampleNames[instrument];
    *transpose = 0;
    switch (instrument) {
    case Kick:
    case Snare:
    case Hat:
        // Made at 16726 Hz and played an octave up (C-3), brighter than 8363 Hz allows.
        s.points = toEightBit(bakeOneShot(instrument, 16726, drumNote));
        *transpose = 12;
        break;
    case Pluck:
        s.points = toEightBit(bakeOneShot(instrument, 8363, 60));
        break;
    case Bass: // a 64-sample cycle sounds an octave below middle C at C-2
        s.points = toEightBit(bakeCycle(instrument, 64));
        s.loopLength = 64;
        *transpose = 12;
        break;
    default: // Lead: a 32-sample cycle sounds middle C at C-2
        s.points = toEightBit(bakeCycle(instrument, 32));
        s.loopLength = 32;
        break;
    }
    return s;
}

// Speed and tempo at the very start, on cells without an effect of their own, or else
// on cells that only set a volume.
void setSpeedAndTempo(TrackerCell* row, const Song& song) {
    int placed = 0;
    for (int ch = 0; ch < 4 && placed < 2; ++ch)
        if (row[ch].effect == 0 && row[ch].instrument == 0) {
            row[ch].effect = 0xF;
            row[ch].param = placed == 0 ? song.speed : song.tempo;
            ++placed;
        }
    for (int ch = 0; ch < 4 && placed < 2; ++ch)
        if (row[ch].effect == 0 || row[ch].effect == 0xC) {
            row[ch].effect = 0xF;
            row[ch].param = placed == 0 ? song.speed : song.tempo;
            ++placed;
        }
}

// Four channels: drums (hats fill the rows without a drum), bass, lead, chords.
TrackerPattern modPattern(const Pattern& pattern, const std::vector<int>& transposes) {
    const int sources[4] = {DrumChannel, BassChannel, LeadChannel, ChordChannel};
    TrackerPattern out;
    out.cells.resize(patternRows * 4);
    for (int row = 0; row < patternRows; ++row)
        for (int ch = 0; ch < 4; ++ch) {
            Cell c = pattern.cells[row][sources[ch]];
            if (ch == 0 && c.note == noNote)
                c = pattern.cells[row][HatChannel];
            TrackerCell& m = out.cells[size_t(row * 4 + ch)];
            if (c.note >= 0) {
                int index = fold(c.note + transposes[size_t(c.instrument)], 48, 83) - 48;
                m.instrument = c.instrument; // samples 1..6 in enum order
                m.period = periods[index];
                if (c.volume != 64)
                    m.effect = 0xC, m.param = c.volume;
            } else if (c.note == noteOff) {
                m.effect = 0xC, m.param = 0; // silence the channel
            }
        }
    return out;
}

// --- FastTracker 2 ---

TrackerSample xmSample(int instrument) {
    std::vector<float> samples;
    TrackerSample s;
    s.name = sampleNames[instrument];
    s.sixteenBit = true;
    s.relativeNote = 12; // made at 16726 Hz: an octave above C-4's 8363 Hz
    switch (instrument) {
    case Kick: samples = bakeOneShot(Kick, 16726, drumNote); break;
    case Snare: samples = bakeOneShot(Snare, 16726, drumNote), s.panning = 112; break;
    case Hat: samples = bakeOneShot(Hat, 16726, drumNote), s.panning = 176; break;
    case Pluck: samples = bakeOneShot(Pluck, 16726, 60), s.panning = 168; break;
    case Bass: samples = bakeCycle(Bass, 128), s.loopLength = 128, s.relativeNote = 24; break;
    case Lead: samples = bakeCycle(Lead, 64), s.loopLength = 64, s.panning = 96; break;
    default: samples = bakeCycle(Lead, 64), s.loopLength = 64, s.panning = 208; break; // echo
    }
    for (float v : samples)
        s.points.push_back(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)));
    if (s.loopLength)
        s.loopStart = int(s.points.size()) - s.loopLength; // the cycle at the end
    return s;
}

TrackerPattern xmPattern(const Pattern& pattern) {
    TrackerPattern out;
    out.cells.resize(patternRows * channelCount);
    for (int row = 0; row < patternRows; ++row)
        for (int ch = 0; ch < channelCount; ++ch) {
            const Cell& c = pattern.cells[row][ch];
            TrackerCell& x = out.cells[size_t(row * channelCount + ch)];
            if (c.note >= 0) {
                // XM note 49 is C-4, which the generator plays as MIDI 60.
                x.note = fold(c.note, 12, 107) - 11;
                x.instrument = c.instrument;
                x.volume = std::clamp(c.volume, 0, 64);
            } else if (c.note == noteOff) {
                x.note = 97;
            }
        }
    return out;
}

} // namespace

bool writeMod(const Song& song, const std::string& path) {
    TrackerModule module;
    module.title = song.title;
    module.order = song.order;
    std::vector<int> transposes(instrumentCount, 0);
    for (int inst : {Kick, Snare, Hat, Bass, Lead, Pluck})
        module.samples.push_back(modSample(static_cast<Instrument>(inst), &transposes[size_t(inst)]));
    for (const Pattern& pattern : song.patterns)
        module.patterns.push_back(modPattern(pattern, transposes));
    if (song.tempo != 125 || song.speed != 6)
        setSpeedAndTempo(module.patterns[size_t(song.order[0])].cells.data(), song);
    return save(modBytes(module), path);
}

bool writeXm(const Song& song, const std::string& path) {
    TrackerModule module;
    module.title = song.title;
    module.trackerName = "velmora demo maker";
    module.channels = channelCount;
    module.speed = song.speed;
    module.tempo = song.tempo;
    module.order = song.order;
    for (const Pattern& pattern : song.patterns)
        module.patterns.push_back(xmPattern(pattern));
    for (int inst = Kick; inst < instrumentCount; ++inst)
        module.samples.push_back(xmSample(inst));
    return save(xmBytes(module), path);
}

} // namespace demo
