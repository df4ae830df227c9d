// The walk over MPEG audio frame headers that lets the sampled decoder play an MP3
// without a length header to its real end: made-up frame sequences with known answers,
// and real encoder output.

#include "audio/Mp3Scan.h"
#include "support/AudioFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace testing_support;

namespace {

using Bytes = std::vector<unsigned char>;

// A frame of the given header bytes (after the 0xff sync byte), its payload all zero.
Bytes frame(unsigned char b1, unsigned char b2, unsigned char b3, size_t size) {
    Bytes bytes(size, 0);
    bytes[0] = 0xff;
    bytes[1] = b1;
    bytes[2] = b2;
    bytes[3] = b3;
    return bytes;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes times(const Bytes& bytes, int count) {
    Bytes all;
    for (int i = 0; i < count; ++i)
        all = all + bytes;
    return all;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

} // namespace

TEST(Mp3Scan, CountsTheFramesOfFilesWithoutALengthHeader) {
    // MPEG 1 layer III, 128 kbit/s, 44.1 kHz: 417 bytes a frame (418 padded), 1152 samples.
    const Bytes mpeg1 = frame(0xfb, 0x90, 0x00, 417);
    const Bytes padded = frame(0xfb, 0x92, 0x00, 418);
    // MPEG 2 layer III, 64 kbit/s, 22.05 kHz: 208 bytes, 576 samples.
    const Bytes mpeg2 = frame(0xf3, 0x80, 0x00, 208);
    Bytes xing = mpeg1;
    std::memcpy(&xing[4 + 32], "Xing", 4); // after a stereo MPEG 1 frame's side information
    Bytes id3 = bytesOf(std::string("ID3\x03\x00\x00\x00\x00\x00\x64", 10)) + Bytes(100, 0x20);
    struct Case {
        const char* name;
        Bytes data;
        int64_t samples;
        int rate;
        size_t audioEnd;
        bool lengthHeader;
    };
    const Case cases[] = {
        {"three frames", times(mpeg1, 3), 3 * 1152, 44100, 3 * 417, false},
        {"padded frames", mpeg1 + padded + mpeg1, 3 * 1152, 44100, 417 * 2 + 418, false},
        {"MPEG 2", times(mpeg2, 5), 5 * 576, 22050, 5 * 208, false},
        {"behind an ID3v2 tag", id3 + times(mpeg1, 2), 2 * 1152, 44100, 110 + 2 * 417, false},
        {"junk between frames", mpeg1 + Bytes(7, 0x11) + mpeg1, 2 * 1152, 44100, 417 * 2 + 7, false},
        {"last frame cut short", times(mpeg1, 2) + Bytes(mpeg1.begin(), mpeg1.begin() + 200), 2 * 1152, 44100,
         2 * 417, false},
        {"Xing header first", xing + times(mpeg1, 4), -1, 0, 0, true},
        {"not MPEG audio", bytesOf("RIFF....WAVEfmt ") + Bytes(500, 0), -1, 0, 0, false},
        {"nothing", Bytes(), -1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mp3Layout layout = scanMp3(c.data);
        EXPECT_EQ(layout.samples, c.samples);
        EXPECT_EQ(layout.rate, c.rate);
        EXPECT_EQ(layout.audioEnd, c.audioEnd);
        EXPECT_EQ(layout.lengthHeader, c.lengthHeader);
        // A frame found: a silent one of its kind to go on with, without the padding slot.
        EXPECT_EQ(layout.silentFrame.size(), c.samples > 0 ? (c.rate == 22050 ? 208u : 417u) : 0u);
        if (!layout.silentFrame.empty()) {
            EXPECT_EQ(layout.silentFrame[0], 0xff);
            EXPECT_EQ(layout.silentFrame[2] & 0x02, 0) << "no padding bit";
        }
    }
}

TEST(Mp3Scan, AnswersOnlyForEncodedFilesWithoutALengthHeader) {
    TempDir dir;
    ASSERT_TRUE(makeSineFile(dir.file("a.mp3"), AudioKind::Mp3, 1.0, 44100, 440.0, 0.5));
    ASSERT_TRUE(makeSineFile(dir.file("b.mp3"), AudioKind::Mp3VbrNoHeader, 1.0, 44100, 440.0, 0.5));
    ASSERT_TRUE(writeSineWav(dir.file("c.wav"), 1.0, 44100, 1, 440.0, 0.5));
    Mp3Layout withHeader = scanMp3(bytesOf(readFile(dir.file("a.mp3"))));
    EXPECT_TRUE(withHeader.lengthHeader);
    EXPECT_EQ(withHeader.samples, -1);
    const std::string headerless = readFile(dir.file("b.mp3"));
    Mp3Layout counted = scanMp3(bytesOf(headerless));
    EXPECT_FALSE(counted.lengthHeader);
    EXPECT_EQ(counted.rate, 44100);
    EXPECT_EQ(counted.samples % 1152, 0);
    EXPECT_NEAR(double(counted.samples), 44100.0, 3 * 1152.0);
    EXPECT_LE(counted.audioEnd, headerless.size());
    EXPECT_EQ(scanMp3(bytesOf(readFile(dir.file("c.wav")))).samples, -1);
}
