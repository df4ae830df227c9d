/*
 * Produces MOD and XM files byte by byte. Bytes gathers fixed-width fields into one string.
 * modBytes writes the title, 31 sample headers, a 128-entry order table, the "M.K." tag, four
 * bytes per pattern cell and then the raw sample points. xmBytes writes a header with a 256-entry
 * order table, then each pattern packed by xmPattern, then each sample as an instrument from
 * xmInstrument. The functions write cells in the order they are stored, so the caller's cells must
 * already be arranged row after row.
 */
#include "ModuleWriter.h"

namespace demo {

namespace {

// Every field is cut to its low bits, so u16be(300) writes 0x01 then 0x2C, and u16le(300) writes
// 0x2C then 0x01.
struct Bytes {
    std::string data;
    void u8(int v) { data += static_cast<char>(v & 0xFF); }
    void u16le(int v) { u8(v), u8(v >> 8); }
    void u32le(uint32_t v) { u16le(int(v & 0xFFFF)), u16le(int(v >> 16)); }
    void u16be(int v) { u8(v >> 8), u8(v); }
    // Shorter strings are padded with zero bytes and longer ones are cut at width, so a full-width
    // name has no terminating zero.
    void text(const std::string& s, size_t width) {
        for (size_t i = 0; i < width; ++i)
            u8(i < s.size() ? s[i] : 0);
    }
};

// A MOD sample's points, padded to whole words: MOD counts lengths in words.
std::vector<int16_t> modPoints(const TrackerSample& sample) {
    std::vector<int16_t> points = sample.points;
    // Five points become six, and the header then gives a length of three words.
    if (points.size() % 2)
        points.push_back(0);
    return points;
}

void modSampleHeader(Bytes& out, const TrackerSample* sample) {
    // An empty slot gets length zero and a loop length of one word, the same value written below
    // for an unlooped sample.
    if (!sample) {
        out.text("", 22);
        out.u16be(0), out.u8(0), out.u8(0), out.u16be(0), out.u16be(1);
        return;
    }
    out.text(sample->name, 22);
    out.u16be(static_cast<int>(modPoints(*sample).size() / 2));
    out.u8(0); // finetune
    out.u8(sample->volume);
    out.u16be(sample->loopStart / 2);
    out.u16be(sample->loopLength ? sample->loopLength / 2 : 1);
}

void xmPattern(Bytes& out, const TrackerPattern& pattern, int channels) {
    Bytes packed;
    for (int i = 0; i < pattern.rows * channels; ++i) {
        const TrackerCell& c = pattern.cells[size_t(i)];
        // Bit 7 marks a packed cell, and bits 0 to 2 say that a note, instrument or volume byte
        // follows. An empty cell therefore takes only the byte 0x80.
        int flags = 0x80 | (c.note ? 0x01 : 0) | (c.instrument ? 0x02 : 0) | (c.volume >= 0 ? 0x04 : 0);
        packed.u8(flags);
        if (c.note)
            packed.u8(c.note);
        if (c.instrument)
            packed.u8(c.instrument);
        if (c.volume >= 0)
            packed.u8(0x10 + c.volume);
    }
    // The nine bytes are this size field, the packing byte, the row count and the packed size.
    out.u32le(9); // header size
    out.u8(0);    // packing
    out.u16le(pattern.rows);
    out.u16le(static_cast<int>(packed.data.size()));
    out.data += packed.data;
}

void xmInstrument(Bytes& out, const TrackerSample& sample) {
    const size_t start = out.data.size();
    out.u32le(263); // instrument header size
    out.text(sample.name, 22);
    out.u8(0);
    out.u16le(1);  // samples
    out.u32le(40); // sample header size
    // The 33 bytes written so far are followed by 230 zeros.
    while (out.data.size() < start + 263)
        out.u8(0); // key map (every note plays the sample), envelopes off, no vibrato, no fade-out
    // XM gives sample lengths in bytes, so 1000 sixteen-bit points are written as 2000.
    const uint32_t width = sample.sixteenBit ? 2 : 1;
    out.u32le(uint32_t(sample.points.size()) * width);
    out.u32le(uint32_t(sample.loopStart) * width);
    out.u32le(uint32_t(sample.loopLength) * width);
    out.u8(sample.volume);
    out.u8(0); // finetune
    out.u8((sample.loopLength ? 1 : 0) | (sample.sixteenBit ? 0x10 : 0)); // forward loop
    out.u8(sample.panning);
    out.u8(sample.relativeNote);
    out.u8(0);
    out.text(sample.name, 22);
    int previous = 0;
    // Points 10, 12, 9 are written as 10, 2, -3. Negative differences wrap through the byte mask.
    for (int16_t point : sample.points) { // stored as differences
        if (sample.sixteenBit)
            out.u16le((point - previous) & 0xFFFF);
        else
            out.u8(point - previous);
        previous = point;
    }
}

} // namespace

std::string modBytes(const TrackerModule& module) {
    Bytes out;
    out.text(module.title, 20);
    for (size_t slot = 0; slot < 31; ++slot)
        modSampleHeader(out, slot < module.samples.size() ? &module.samples[slot] : nullptr);
    out.u8(static_cast<int>(module.order.size()));
    out.u8(127); // restart byte as ProTracker writes it
    for (size_t i = 0; i < 128; ++i)
        out.u8(i < module.order.size() ? module.order[i] : 0);
    out.text("M.K.", 4);
    for (const TrackerPattern& pattern : module.patterns)
        for (const TrackerCell& c : pattern.cells) {
            // For instrument 0x12 and period 428 (0x1AC), this writes 0x11 and 0xAC, then 0x20
            // combined with the effect nibble.
            out.u8((c.instrument & 0xF0) | ((c.period >> 8) & 0x0F));
            out.u8(c.period & 0xFF);
            out.u8(((c.instrument & 0x0F) << 4) | c.effect);
            out.u8(c.param);
        }
    for (const TrackerSample& sample : module.samples)
        for (int16_t point : modPoints(sample))
            out.u8(point);
    return out.data;
}

std::string xmBytes(const TrackerModule& module) {
    Bytes out;
    out.text("Extended Module: ", 17);
    out.text(module.title, 20);
    out.u8(0x1A);
    out.text(module.trackerName, 20);
    out.u16le(0x0104);
    // 276 is this four-byte field, eight two-byte fields and the 256 order bytes.
    out.u32le(276); // header size, counted from this field
    out.u16le(static_cast<int>(module.order.size()));
    out.u16le(0); // restart position
    out.u16le(module.channels);
    out.u16le(static_cast<int>(module.patterns.size()));
    out.u16le(static_cast<int>(module.samples.size()));
    out.u16le(1); // linear frequency table
    out.u16le(module.speed);
    out.u16le(module.tempo);
    for (size_t i = 0; i < 256; ++i)
        out.u8(i < module.order.size() ? module.order[i] : 0);
    for (const TrackerPattern& pattern : module.patterns)
        xmPattern(out, pattern, module.channels);
    for (const TrackerSample& sample : module.samples)
        xmInstrument(out, sample);
    return out.data;
}

} // namespace demo
