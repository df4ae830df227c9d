#include "ModuleWriter.h"

#include "Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace demo {

namespace {

struct Bytes {
    std::vector<uint8_t> data;
    void u8(int v) { data.push_back(static_cast<uint8_t>(v)); }
    void u16le(int v) { u8(v & 0xFF), u8((v >> 8) & 0xFF); }
    void u32le(uint32_t v) { u16le(v & 0xFFFF), u16le(v >> 16); }
    void u16be(int v) { u8((v >> 8) & 0xFF), u8(v & 0xFF); }
    void text(const std::string& s, size_t width) {
        for (size_t i = 0; i < width; ++i)
            u8(i < s.size() ? s[i] : 0);
    }
    bool save(const std::string& path) const {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            return false;
        bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
        return std::fclose(file) == 0 && ok;
    }
};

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

struct ModSample {
    std::vector<int8_t> data;
    int loopStart = 0, loopLength = 0; // bytes; no loop when 0
    int transpose = 0;                 // added to the MIDI note before the period lookup
};

std::vector<int8_t> toEightBit(const std::vector<float>& samples) {
    std::vector<int8_t> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = static_cast<int8_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 127.0f));
    if (out.size() % 2)
        out.push_back(0); // lengths are counted in words
    return out;
}

ModSample modSample(Instrument instrument) {
    ModSample s;
    switch (instrument) {
    case Kick:
    case Snare:
    case Hat:
        // Made at 16726 Hz and played an octave up (C-3), brighter than 8363 Hz allows.
        s.data = toEightBit(bakeOneShot(instrument, 16726, drumNote));
        s.transpose = 12;
        break;
    case Pluck:
        s.data = toEightBit(bakeOneShot(instrument, 8363, 60));
        break;
    case Bass: // a 64-sample cycle sounds an octave below middle C at C-2
        s.data = toEightBit(bakeCycle(instrument, 64));
        s.loopLength = 64;
        s.transpose = 12;
        break;
    default: // Lead: a 32-sample cycle sounds middle C at C-2
        s.data = toEightBit(bakeCycle(instrument, 32));
        s.loopLength = 32;
        break;
    }
    return s;
}

struct ModCell {
    int sample = 0, period = 0, effect = 0, param = 0;
};

} // namespace

bool writeMod(const Song& song, const std::string& path) {
    const int modSamples[] = {Kick, Snare, Hat, Bass, Lead, Pluck};
    std::vector<ModSample> samples;
    for (int inst : modSamples)
        samples.push_back(modSample(static_cast<Instrument>(inst)));
    auto slotOf = [](int instrument) { return instrument; }; // samples 1..6 in enum order

    Bytes out;
    out.text(song.title, 20);
    for (int slot = 0; slot < 31; ++slot) {
        if (slot < static_cast<int>(samples.size())) {
            const ModSample& s = samples[slot];
            out.text(sampleNames[slot + 1], 22);
            out.u16be(static_cast<int>(s.data.size()) / 2);
            out.u8(0);  // finetune
            out.u8(64); // volume
            out.u16be(s.loopStart / 2);
            out.u16be(s.loopLength ? s.loopLength / 2 : 1);
        } else {
            out.text("", 22);
            out.u16be(0), out.u8(0), out.u8(0), out.u16be(0), out.u16be(1);
        }
    }
    out.u8(static_cast<int>(song.order.size()));
    out.u8(127);
    for (int i = 0; i < 128; ++i)
        out.u8(i < static_cast<int>(song.order.size()) ? song.order[i] : 0);
    out.text("M.K.", 4);

    // Four channels: drums (hats fill the rows without a drum), bass, lead, chords.
    const int sources[4] = {DrumChannel, BassChannel, LeadChannel, ChordChannel};
    for (size_t p = 0; p < song.patterns.size(); ++p) {
        ModCell cells[patternRows][4];
        for (int row = 0; row < patternRows; ++row)
            for (int ch = 0; ch < 4; ++ch) {
                Cell c = song.patterns[p].cells[row][sources[ch]];
                if (ch == 0 && c.note == noNote)
                    c = song.patterns[p].cells[row][HatChannel];
                ModCell& m = cells[row][ch];
                if (c.note >= 0) {
                    const ModSample& s = samples[c.instrument - 1];
                    int index = fold(c.note + s.transpose, 48, 83) - 48;
                    m.sample = slotOf(c.instrument);
                    m.period = periods[index];
                    if (c.volume != 64)
                        m.effect = 0xC, m.param = c.volume;
                } else if (c.note == noteOff) {
                    m.effect = 0xC, m.param = 0; // silence the channel
                }
            }
        if (p == static_cast<size_t>(song.order[0]) && (song.tempo != 125 || song.speed != 6)) {
            // Speed and tempo at the very start, on cells without an effect of their own.
            int placed = 0;
            for (int ch = 0; ch < 4 && placed < 2; ++ch)
                if (cells[0][ch].effect == 0 && cells[0][ch].sample == 0) {
                    cells[0][ch].effect = 0xF;
                    cells[0][ch].param = placed == 0 ? song.speed : song.tempo;
                    ++placed;
                }
            for (int ch = 0; ch < 4 && placed < 2; ++ch)
                if (cells[0][ch].effect == 0 || cells[0][ch].effect == 0xC) {
                    cells[0][ch].effect = 0xF;
                    cells[0][ch].param = placed == 0 ? song.speed : song.tempo;
                    ++placed;
                }
        }
        for (int row = 0; row < patternRows; ++row)
            for (int ch = 0; ch < 4; ++ch) {
                const ModCell& m = cells[row][ch];
                out.u8((m.sample & 0xF0) | ((m.period >> 8) & 0x0F));
                out.u8(m.period & 0xFF);
                out.u8(((m.sample & 0x0F) << 4) | m.effect);
                out.u8(m.param);
            }
    }
    for (const ModSample& s : samples)
        for (int8_t v : s.data)
            out.u8(static_cast<uint8_t>(v));
    return out.save(path);
}

bool writeXm(const Song& song, const std::string& path) {
    Bytes out;
    out.text("Extended Module: ", 17);
    out.text(song.title, 20);
    out.u8(0x1A);
    out.text("velmora demo maker", 20);
    out.u16le(0x0104);
    out.u32le(276); // header size, counted from this field
    out.u16le(static_cast<int>(song.order.size()));
    out.u16le(0); // restart position
    out.u16le(channelCount);
    out.u16le(static_cast<int>(song.patterns.size()));
    out.u16le(instrumentCount - 1);
    out.u16le(1); // linear frequency table
    out.u16le(song.speed);
    out.u16le(song.tempo);
    for (int i = 0; i < 256; ++i)
        out.u8(i < static_cast<int>(song.order.size()) ? song.order[i] : 0);

    for (const Pattern& p : song.patterns) {
        Bytes packed;
        for (int row = 0; row < patternRows; ++row)
            for (int ch = 0; ch < channelCount; ++ch) {
                const Cell& c = p.cells[row][ch];
                if (c.note >= 0) {
                    // XM note 49 is C-4, which the generator plays as MIDI 60.
                    packed.u8(0x80 | 0x01 | 0x02 | 0x04);
                    packed.u8(fold(c.note, 12, 107) - 11);
                    packed.u8(c.instrument);
                    packed.u8(0x10 + std::clamp(c.volume, 0, 64));
                } else if (c.note == noteOff) {
                    packed.u8(0x80 | 0x01);
                    packed.u8(97);
                } else {
                    packed.u8(0x80);
                }
            }
        out.u32le(9);
        out.u8(0);
        out.u16le(patternRows);
        out.u16le(static_cast<int>(packed.data.size()));
        out.data.insert(out.data.end(), packed.data.begin(), packed.data.end());
    }

    for (int inst = Kick; inst < instrumentCount; ++inst) {
        std::vector<float> samples;
        int loopLength = 0;
        int relativeNote = 12; // made at 16726 Hz: an octave above C-4's 8363 Hz
        int panning = 128;
        switch (inst) {
        case Kick: samples = bakeOneShot(Kick, 16726, drumNote); break;
        case Snare: samples = bakeOneShot(Snare, 16726, drumNote), panning = 112; break;
        case Hat: samples = bakeOneShot(Hat, 16726, drumNote), panning = 176; break;
        case Pluck: samples = bakeOneShot(Pluck, 16726, 60), panning = 168; break;
        case Bass: samples = bakeCycle(Bass, 128), loopLength = 128, relativeNote = 24; break;
        case Lead: samples = bakeCycle(Lead, 64), loopLength = 64, panning = 96; break;
        default: samples = bakeCycle(Lead, 64), loopLength = 64, panning = 208; break; // echo
        }
        size_t start = out.data.size();
        out.u32le(263);
        out.text(sampleNames[inst], 22);
        out.u8(0);
        out.u16le(1);
        out.u32le(40); // sample header size
        while (out.data.size() < start + 263)
            out.u8(0); // key map, envelopes off, no vibrato, no fade-out
        uint32_t bytes = static_cast<uint32_t>(samples.size()) * 2;
        out.u32le(bytes);
        out.u32le(loopLength ? bytes - loopLength * 2 : 0);
        out.u32le(loopLength * 2);
        out.u8(64);
        out.u8(0);
        out.u8((loopLength ? 1 : 0) | 0x10); // forward loop, 16-bit
        out.u8(panning);
        out.u8(relativeNote);
        out.u8(0);
        out.text(sampleNames[inst], 22);
        int previous = 0;
        for (float s : samples) {
            int v = static_cast<int>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
            out.u16le((v - previous) & 0xFFFF); // stored as differences
            previous = v;
        }
    }
    return out.save(path);
}

} // namespace demo
