#pragma once
// PNG files made by the button and player screen tests. The program loads its button
// faces by their ".png" names, so the tests write real PNGs: RGBA, 8 bits, with the
// image data in stored (uncompressed) deflate blocks, which every PNG decoder reads.

#include "render/TestImages.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace testing_support {

inline uint32_t pngCrc(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

inline void appendBigEndian(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

inline void appendChunk(std::string& out, const char* type, const std::string& data) {
    appendBigEndian(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    appendBigEndian(out, pngCrc(body));
}

inline std::string encodePng(const TestImage& image) {
    std::string raw;
    for (int y = 0; y < image.height; ++y) {
        raw += '\0'; // filter: none
        for (int x = 0; x < image.width; ++x) {
            const ImagePixel& p = image.pixels[static_cast<size_t>(y) * image.width + x];
            raw += static_cast<char>(p.r);
            raw += static_cast<char>(p.g);
            raw += static_cast<char>(p.b);
            raw += static_cast<char>(p.a);
        }
    }
    std::string zlib("\x78\x01", 2);
    size_t pos = 0;
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        zlib += static_cast<char>(last ? 1 : 0);
        zlib += static_cast<char>(n & 0xFF);
        zlib += static_cast<char>(n >> 8);
        zlib += static_cast<char>(~n & 0xFF);
        zlib += static_cast<char>((~n >> 8) & 0xFF);
        zlib.append(raw, pos, n);
        pos += n;
    } while (pos < raw.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    appendBigEndian(zlib, (b << 16) | a);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    appendBigEndian(header, static_cast<uint32_t>(image.width));
    appendBigEndian(header, static_cast<uint32_t>(image.height));
    header += std::string("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, deflate, no filter, no interlace
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", zlib);
    appendChunk(png, "IEND", "");
    return png;
}

inline void writePng(const std::string& path, const TestImage& image) { writeFile(path, encodePng(image)); }

// A w x h image of one colour.
inline TestImage solidImage(int w, int h, ImagePixel colour) {
    TestImage image(w, h);
    for (ImagePixel& p : image.pixels)
        p = colour;
    return image;
}

} // namespace testing_support
