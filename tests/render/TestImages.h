#pragma once
// Image files made by the tests themselves: uncompressed TGA (which SDL_image decodes by
// its file name) with the first row at the top, 24 or 32 bits per pixel.

#include "support/TestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct ImagePixel {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// width x height pixels, row by row from the top.
struct TestImage {
    int width = 0;
    int height = 0;
    std::vector<ImagePixel> pixels;

    TestImage(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h) {}
    ImagePixel& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline void writeTga(const std::string& path, const TestImage& image, bool withAlpha = true) {
    std::string bytes(18, '\0');
    bytes[2] = 2; // uncompressed true colour
    bytes[12] = static_cast<char>(image.width & 0xFF);
    bytes[13] = static_cast<char>(image.width >> 8);
    bytes[14] = static_cast<char>(image.height & 0xFF);
    bytes[15] = static_cast<char>(image.height >> 8);
    bytes[16] = withAlpha ? 32 : 24;
    bytes[17] = static_cast<char>(0x20 | (withAlpha ? 8 : 0)); // top-left origin, alpha bits
    for (const ImagePixel& p : image.pixels) {
        bytes += static_cast<char>(p.b);
        bytes += static_cast<char>(p.g);
        bytes += static_cast<char>(p.r);
        if (withAlpha)
            bytes += static_cast<char>(p.a);
    }
    writeFile(path, bytes);
}

// A patterned image whose every pixel differs from its neighbours.
inline TestImage patternImage(int w, int h) {
    TestImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ImagePixel& p = image.at(x, y);
            p.r = static_cast<uint8_t>(x * 7 + y);
            p.g = static_cast<uint8_t>(y * 5 + 3);
            p.b = static_cast<uint8_t>((x ^ y) * 3);
            p.a = static_cast<uint8_t>(40 + (x + y) % 200);
        }
    return image;
}

} // namespace testing_support
