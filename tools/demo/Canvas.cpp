/*
 * Holds a floating-point RGBA canvas and writes it out as a PNG or TGA file. Shapes are given as
 * signed-distance functions; paint and cut sample them at pixel centres, and coverage turns a
 * distance into a 0..1 weight. All painting goes through blend, which composites with
 * straight-alpha source-over. rgba8 turns the floats into bytes, and both file writers build on
 * it.
 */
#include "Canvas.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace demo {

Colour rgb(int r, int g, int b, float a) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

Colour mix(const Colour& x, const Colour& y, float t) {
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

Colour withAlpha(Colour c, float a) {
    c.a = a;
    return c;
}

// A distance of -0.5 gives 1, 0 gives 0.5 and 0.5 gives 0, so the edge fades over one pixel
// centred on the outline.
float coverage(float d) { return std::clamp(0.5f - d, 0.0f, 1.0f); }

// This is a rounded box: q is how far the point lies past the box shrunk by radius on each axis.
// For a 20 × 10 box at the origin with radius 0, point (13, 0) gives qx = 3 and qy = -5, so the
// distance is 3; the centre gives -5, the distance to the nearest edge.
float boxDistance(float px, float py, float cx, float cy, float halfW, float halfH, float radius) {
    float qx = std::fabs(px - cx) - halfW + radius;
    float qy = std::fabs(py - cy) - halfH + radius;
    float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

float circleDistance(float px, float py, float cx, float cy, float radius) {
    return std::hypot(px - cx, py - cy) - radius;
}

float segmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    // t is the clamped projection of the point onto the segment, so the point beyond either end is
    // measured to that end.
    float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(px - ax - dx * t, py - ay - dy * t);
}

float triangleDistance(float px, float py, const float* xy) {
    float best = 1e9f;
    bool allLeft = true, allRight = true;
    for (int i = 0; i < 3; ++i) {
        float ax = xy[2 * i], ay = xy[2 * i + 1];
        float bx = xy[(2 * i + 2) % 6], by = xy[(2 * i + 3) % 6];
        best = std::min(best, segmentDistance(px, py, ax, ay, bx, by));
        // The sign of this cross product tells which side of edge a→b the point lies on. A point
        // on the same side of all three edges is inside, whichever way the corners wind.
        float side = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
        allLeft = allLeft && side >= 0.0f;
        allRight = allRight && side <= 0.0f;
    }
    return (allLeft || allRight) ? -best : best;
}

Canvas::Canvas(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h) {}

void Canvas::fill(const Colour& c) { std::fill(pixels.begin(), pixels.end(), c); }

void Canvas::blend(int x, int y, const Colour& c, float cover) {
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    // The shape's coverage scales the source alpha; a zero result leaves the pixel untouched.
    float sa = std::clamp(c.a * cover, 0.0f, 1.0f);
    if (sa <= 0.0f)
        return;
    Colour& d = at(x, y);
    float outA = sa + d.a * (1.0f - sa);
    if (outA <= 0.0f) {
        d = Colour{};
        return;
    }
    // The destination keeps d.a(1 - sa) of its weight. Dividing by outA keeps the colour straight
    // rather than premultiplied. Example: opaque red at cover 0.5 over opaque blue gives outA = 1
    // and colour (0.5, 0, 0.5).
    float keep = d.a * (1.0f - sa);
    d.r = (c.r * sa + d.r * keep) / outA;
    d.g = (c.g * sa + d.g * keep) / outA;
    d.b = (c.b * sa + d.b * keep) / outA;
    d.a = outA;
}

void Canvas::paint(int x0, int y0, int x1, int y1, const std::function<Colour(float, float)>& shade) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width);
    y1 = std::min(y1, height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            // The shade is sampled at the pixel centre, which is where the distance functions
            // expect the point.
            Colour c = shade(x + 0.5f, y + 0.5f);
            if (c.a > 0.0f)
                blend(x, y, c, 1.0f);
        }
}

void Canvas::cut(int x0, int y0, int x1, int y1, const std::function<float(float, float)>& distance) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width);
    y1 = std::min(y1, height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            Colour& c = at(x, y);
            // A pixel fully inside the shape gets alpha 0, one on the edge keeps half its alpha,
            // and one outside keeps all of it.
            c.a *= 1.0f - coverage(distance(x + 0.5f, y + 0.5f));
        }
}

void Canvas::draw(const Canvas& source, int x, int y, float opacity) {
    for (int sy = 0; sy < source.height; ++sy)
        for (int sx = 0; sx < source.width; ++sx)
            blend(x + sx, y + sy, source.at(sx, sy), opacity);
}

std::vector<uint8_t> Canvas::rgba8() const {
    std::vector<uint8_t> bytes(pixels.size() * 4);
    auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    for (size_t i = 0; i < pixels.size(); ++i) {
        const Colour& c = pixels[i];
        uint8_t a = byte(c.a);
        // A fully transparent pixel is stored as zero, whatever colour it carried.
        bytes[4 * i + 0] = a ? byte(c.r) : 0;
        bytes[4 * i + 1] = a ? byte(c.g) : 0;
        bytes[4 * i + 2] = a ? byte(c.b) : 0;
        bytes[4 * i + 3] = a;
    }
    return bytes;
}

bool writePng(const Canvas& canvas, const std::string& path, bool opaque) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    std::vector<uint8_t> bytes = canvas.rgba8();
    int channels = opaque ? 3 : 4;
    if (opaque) {
        // The bytes are packed in place from front to back. Since 3i + k is never above 4i + k, no
        // byte is overwritten before it is read.
        for (size_t i = 0, n = canvas.pixels.size(); i < n; ++i)
            for (int k = 0; k < 3; ++k)
                bytes[3 * i + k] = bytes[4 * i + k];
        bytes.resize(canvas.pixels.size() * 3);
    }
    // libpng jumps back here on any error after this point, so the struct and file are released on
    // that path too.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, canvas.width, canvas.height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < canvas.height; ++y)
        png_write_row(png, bytes.data() + static_cast<size_t>(y) * canvas.width * channels);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

bool writeTga(const Canvas& canvas, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    uint8_t header[18] = {};
    header[2] = 2; // uncompressed true colour
    // Width and height are stored as little-endian 16-bit fields.
    header[12] = canvas.width & 0xFF;
    header[13] = canvas.width >> 8;
    header[14] = canvas.height & 0xFF;
    header[15] = canvas.height >> 8;
    header[16] = 32;
    header[17] = 0x28; // 8 alpha bits, rows stored top row first
    std::fwrite(header, 1, sizeof header, file);
    std::vector<uint8_t> bytes = canvas.rgba8();
    for (size_t i = 0; i < canvas.pixels.size(); ++i)
        std::swap(bytes[4 * i], bytes[4 * i + 2]); // TGA stores B G R A
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    return std::fclose(file) == 0;
}

} // namespace demo
