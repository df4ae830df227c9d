#include "support/ModuleWriter.h"

#include <algorithm>
#include <cmath>

namespace testing_support {

namespace {

void put8(std::string& out, int value) { out += static_cast<char>(value & 0xff); }
void put16le(std::string& out, int value) { put8(out, value); put8(out, value >> 8); }
void put32le(std::string& out, uint32_t value) { put16le(out, int(value & 0xffff)); put16le(out, int(value >> 16)); }
void put16be(std::string& out, int value) { put8(out, value >> 8); put8(out, value); }
void putText(std::string& out, const std::string& text, size_t size) {
    std::string padded = text.substr(0, size);
    padded.resize(size, '\0');
    out += padded;
}

std::vector<int8_t> sineCycle(int points) {
    std::vector<int8_t> cycle(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i)
        cycle[size_t(i)] = static_cast<int8_t>(std::lround(100.0 * std::sin(2.0 * M_PI * i / points)));
    return cycle;
}

} // namespace

double modToneFrequency(const ModuleTone& tone) { return 7093789.2 / (428 * 2) / tone.cycleSamples; }
double xmToneFrequency(const ModuleTone& tone) { return 8363.0 / tone.cycleSamples; }

std::string makeModModule(const ModuleTone& tone) {
    // The loop is the sample's start; the extra data follows it and is never reached.
    std::vector<int8_t> sample = sineCycle(tone.cycleSamples);
    size_t loopWords = sample.size() / 2;
    sample.insert(sample.end(), tone.extraData.begin(), tone.extraData.end());
    if (sample.size() % 2)
        sample.push_back(0);
    std::string out;
    putText(out, "test module", 20);
    for (int i = 0; i < 31; ++i) {
        putText(out, i == 0 ? "sine" : "", 22);
        put16be(out, i == 0 ? int(sample.size() / 2) : 0); // length in words
        put8(out, 0);                                      // finetune
        put8(out, i == 0 ? 64 : 0);                        // volume
        put16be(out, 0);                                   // loop start, words
        put16be(out, i == 0 ? int(loopWords) : 1);         // loop length, words
    }
    put8(out, 1);   // song length: one order
    put8(out, 127); // restart byte as ProTracker writes it
    std::string orders(128, '\0');
    out += orders;
    out += "M.K.";
    for (int row = 0; row < 64; ++row) {
        for (int channel = 0; channel < 4; ++channel) {
            if (row == 0 && channel == 0) {
                int period = 428;
                int instrument = 1;
                put8(out, (instrument & 0xf0) | (period >> 8));
                put8(out, period & 0xff);
                put8(out, (instrument & 0x0f) << 4);
                put8(out, 0);
            } else if (row == tone.rows - 1 && channel == 1 && tone.rows < 64) {
                put8(out, 0);
                put8(out, 0);
                put8(out, 0x0d); // pattern break: the song ends after this row
                put8(out, 0);
            } else {
                put32le(out, 0);
            }
        }
    }
    for (int8_t s : sample)
        put8(out, s);
    return out;
}

std::string makeXmModule(const ModuleTone& tone) {
    std::vector<int8_t> sample = sineCycle(tone.cycleSamples);
    uint32_t loopLength = uint32_t(sample.size());
    sample.insert(sample.end(), tone.extraData.begin(), tone.extraData.end());
    std::string out;
    out += "Extended Module: ";
    putText(out, "test module", 20);
    put8(out, 0x1a);
    putText(out, "musicdisk tests", 20);
    put16le(out, 0x0104);
    put32le(out, 276);       // header size from this field on
    int channels = std::max(2, tone.voices + (tone.voices % 2)); // XM wants an even count
    put16le(out, tone.orders); // song length
    put16le(out, 0);           // restart position
    put16le(out, channels);
    put16le(out, 1);         // patterns
    put16le(out, 1);         // instruments
    put16le(out, 1);         // linear frequency table
    put16le(out, 6);         // speed
    put16le(out, 125);       // BPM
    out += std::string(256, '\0'); // order table: pattern 0
    // Pattern: packed rows. Row 0 channel 0 carries the note; everything else is empty.
    std::string rows;
    static const int scale[7] = {0, 2, 4, 5, 7, 9, 11};
    for (int row = 0; row < tone.rows; ++row) {
        for (int channel = 0; channel < channels; ++channel) {
            if (row == 0 && channel == 0) {
                put8(rows, 0x80 | 0x01 | 0x02); // note and instrument follow
                put8(rows, 49);                 // C-4
                put8(rows, 1);
            } else if (channel > 0 && channel < tone.voices && row % 4 == 0) {
                put8(rows, 0x80 | 0x01 | 0x02);
                put8(rows, 37 + scale[(row / 4 + channel * 2) % 7] + 12 * (channel % 3));
                put8(rows, 1);
            } else {
                put8(rows, 0x80); // empty
            }
        }
    }
    put32le(out, 9);
    put8(out, 0);
    put16le(out, tone.rows);
    put16le(out, int(rows.size()));
    out += rows;
    // Instrument with one sample.
    put32le(out, 243);
    putText(out, "sine", 22);
    put8(out, 0);
    put16le(out, 1);
    put32le(out, 40);                       // sample header size
    out += std::string(96, '\0');           // every note plays sample 0
    out += std::string(48 + 48, '\0');      // envelopes
    out += std::string(2 + 3 + 3 + 2, '\0'); // points, sustain and loops, envelope types: off
    out += std::string(4, '\0');            // vibrato
    put16le(out, 0);                        // fade-out
    put16le(out, 0);                        // reserved
    put32le(out, uint32_t(sample.size()));
    put32le(out, 0);                        // loop start
    put32le(out, loopLength);
    put8(out, 64);                          // volume
    put8(out, 0);                           // finetune
    put8(out, 1);                           // forward loop, 8-bit
    put8(out, 128);                         // panning: centre
    put8(out, 0);                           // relative note
    put8(out, 0);
    putText(out, "sine", 22);
    int8_t previous = 0;
    for (int8_t s : sample) { // XM stores sample points as deltas
        put8(out, int8_t(s - previous));
        previous = s;
    }
    return out;
}

} // namespace testing_support
