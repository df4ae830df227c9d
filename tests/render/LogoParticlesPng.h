#pragma once
// PNG files written by the tests themselves (the logo is found as data/logo.png, and
// SDL_image recognises PNG by its content): 8-bit RGB, RGBA or palette pictures, stored
// without compression.

#include "support/TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct PngPicture {
    int width = 0;
    int height = 0;
    int channels = 3;             // 3 RGB, 4 RGBA, 1 palette index
    std::vector<uint8_t> pixels;  // rows from the top, channels bytes per pixel
    std::vector<uint8_t> palette; // r, g, b per entry, for palette pictures

    PngPicture(int w, int h, int c) : width(w), height(h), channels(c), pixels(static_cast<size_t>(w) * h * c) {}
    uint8_t* at(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * channels]; }
};

namespace png_detail {

inline uint32_t crc32(const std::string& bytes) {
    static uint32_t table[256];
    static bool made = false;
    if (!made) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        made = true;
    }
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

inline void put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

inline void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, crc32(body));
}

} // namespace png_detail

inline void writePng(const std::string& path, const PngPicture& picture) {
    using namespace png_detail;
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put32(header, static_cast<uint32_t>(picture.width));
    put32(header, static_cast<uint32_t>(picture.height));
    header += static_cast<char>(8); // bit depth
    header += static_cast<char>(picture.channels == 1 ? 3 : picture.channels == 4 ? 6 : 2);
    header += std::string(3, '\0'); // deflate, adaptive filtering, no interlace
    chunk(out, "IHDR", header);
    if (picture.channels == 1)
        chunk(out, "PLTE", std::string(picture.palette.begin(), picture.palette.end()));

    std::string raw; // each row: filter type 0, then the row's bytes
    const size_t rowBytes = static_cast<size_t>(picture.width) * picture.channels;
    for (int y = 0; y < picture.height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(&picture.pixels[y * rowBytes]), rowBytes);
    }
    std::string zlib("\x78\x01", 2);
    size_t offset = 0;
    do { // stored deflate blocks of at most 65535 bytes
        const size_t n = std::min<size_t>(65535, raw.size() - offset);
        zlib += static_cast<char>(offset + n == raw.size() ? 1 : 0);
        zlib += static_cast<char>(n & 0xFF);
        zlib += static_cast<char>(n >> 8);
        zlib += static_cast<char>(~n & 0xFF);
        zlib += static_cast<char>((~n >> 8) & 0xFF);
        zlib.append(raw, offset, n);
        offset += n;
    } while (offset < raw.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(zlib, (b << 16) | a);
    chunk(out, "IDAT", zlib);
    chunk(out, "IEND", "");
    writeFile(path, out);
}

} // namespace testing_support
