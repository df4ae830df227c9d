#include "audio/Mp3Scan.h"

#include <cstring>

namespace {

// One frame header as the walk needs it.
struct FrameHeader {
    bool valid = false;
    bool mpeg1 = false;
    int layer = 0;       // 1..3
    int rate = 0;        // Hz
    int padding = 0;     // 1 when the frame carries a padding slot
    size_t bytes = 0;    // the whole frame, header included
    int samples = 0;     // per channel
};

FrameHeader readHeader(const unsigned char* h) {
    static const int rates[3] = {44100, 48000, 32000};
    static const int bitrates[2][3][16] = {
        // MPEG 1: layer I, II, III
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1}},
        // MPEG 2 and 2.5: layer I, II, III
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1}}};
    FrameHeader frame;
    int version = (h[1] >> 3) & 3;     // 0: 2.5, 1: reserved, 2: 2, 3: 1
    int layer = 4 - ((h[1] >> 1) & 3); // 1..3; 4 is reserved
    int bitrateIndex = h[2] >> 4;
    int rateIndex = (h[2] >> 2) & 3;
    if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0 || version == 1 || layer == 4 || rateIndex == 3 ||
        bitrateIndex == 0 || bitrateIndex == 15)
        return frame;
    frame.valid = true;
    frame.mpeg1 = version == 3;
    frame.layer = layer;
    frame.rate = rates[rateIndex] >> (frame.mpeg1 ? 0 : (version == 2 ? 1 : 2));
    int kbps = bitrates[frame.mpeg1 ? 0 : 1][layer - 1][bitrateIndex];
    frame.padding = (h[2] >> 1) & 1;
    if (layer == 1) {
        frame.bytes = size_t((12 * kbps * 1000 / frame.rate + frame.padding) * 4);
        frame.samples = 384;
    } else if (layer == 2 || frame.mpeg1) {
        frame.bytes = size_t(144 * kbps * 1000 / frame.rate + frame.padding);
        frame.samples = 1152;
    } else {
        frame.bytes = size_t(72 * kbps * 1000 / frame.rate + frame.padding);
        frame.samples = 576;
    }
    return frame;
}

// Whether the first frame, at pos, is a Xing, Info or VBRI header (layer III only).
bool isLengthHeader(const std::vector<unsigned char>& data, size_t pos, const FrameHeader& frame) {
    if (frame.layer != 3)
        return false;
    bool mono = (data[pos + 3] >> 6) == 3;
    size_t sideInfo = frame.mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    auto tagAt = [&](size_t offset, const char* tag) {
        return pos + offset + 4 <= data.size() && std::memcmp(&data[pos + offset], tag, 4) == 0;
    };
    return tagAt(4 + sideInfo, "Xing") || tagAt(4 + sideInfo, "Info") || tagAt(36, "VBRI");
}

// The same kind of frame as h without padding or CRC, all side information zero: no
// bits are allocated, so it decodes to silence.
std::vector<unsigned char> silentFrameLike(const unsigned char* h, const FrameHeader& frame) {
    std::vector<unsigned char> silent(frame.bytes - size_t(frame.padding) * (frame.layer == 1 ? 4 : 1), 0);
    silent[0] = h[0];
    silent[1] = h[1] | 0x01;
    silent[2] = h[2] & ~0x02;
    silent[3] = h[3];
    return silent;
}

} // namespace

Mp3Layout scanMp3(const std::vector<unsigned char>& data) {
    Mp3Layout layout;
    size_t pos = 0;
    if (data.size() >= 10 && std::memcmp(data.data(), "ID3", 3) == 0) {
        size_t tagSize = (size_t(data[6] & 0x7f) << 21) | (size_t(data[7] & 0x7f) << 14) |
                         (size_t(data[8] & 0x7f) << 7) | size_t(data[9] & 0x7f);
        pos = 10 + tagSize + ((data[5] & 0x10) ? 10 : 0);
    }
    int64_t samples = 0;
    bool first = true;
    while (pos + 4 <= data.size()) {
        const unsigned char* h = &data[pos];
        FrameHeader frame = readHeader(h);
        if (!frame.valid) {
            ++pos; // not a frame header: resynchronise byte by byte
            continue;
        }
        if (pos + frame.bytes > data.size())
            break; // a frame cut short at the end of the file is not played
        if (first) {
            if (isLengthHeader(data, pos, frame)) {
                layout.lengthHeader = true;
                return layout;
            }
            layout.rate = frame.rate;
            layout.silentFrame = silentFrameLike(h, frame);
            first = false;
        }
        samples += frame.samples;
        pos += frame.bytes;
        layout.audioEnd = pos;
    }
    if (!first)
        layout.samples = samples;
    return layout;
}
