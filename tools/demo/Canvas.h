#pragma once
// An RGBA picture in floating point that the generator paints on, and the PNG and TGA
// writers that turn it into files. Colours are straight (not premultiplied) alpha,
// 0..1; pixel (0, 0) is the top-left corner. Shapes are drawn from signed distance
// functions, so every edge is anti-aliased over one pixel.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace demo {

struct Colour {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

Colour rgb(int r, int g, int b, float a = 1.0f); // 0..255 channels
Colour mix(const Colour& x, const Colour& y, float t);
Colour withAlpha(Colour c, float a);

// Coverage of a pixel by a shape whose signed distance (negative inside) is d pixels.
float coverage(float d);

// Signed distances in pixels; (px, py) is the point, the rest describe the shape.
float boxDistance(float px, float py, float cx, float cy, float halfW, float halfH, float radius);
float circleDistance(float px, float py, float cx, float cy, float radius);
float segmentDistance(float px, float py, float ax, float ay, float bx, float by);
float triangleDistance(float px, float py, const float* xy); // xy: three corners

class Canvas {
public:
    Canvas(int width, int height);

    int width;
    int height;
    std::vector<Colour> pixels; // row after row, top row first

    Colour& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    const Colour& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }

    void fill(const Colour& c);
    void blend(int x, int y, const Colour& c, float cover); // source over, scaled by cover

    // Paints every pixel of [x0, x1) x [y0, y1) with shade(x + 0.5, y + 0.5), whose
    // alpha already includes the shape's coverage. The box is clipped to the canvas.
    void paint(int x0, int y0, int x1, int y1, const std::function<Colour(float, float)>& shade);
    // Multiplies alpha by (1 - coverage of the shape): cuts transparent windows.
    void cut(int x0, int y0, int x1, int y1, const std::function<float(float, float)>& distance);
    // Draws another canvas over this one with its top-left corner at (x, y).
    void draw(const Canvas& source, int x, int y, float opacity = 1.0f);

    std::vector<uint8_t> rgba8() const; // rounded bytes, R G B A
};

// PNG with colour type RGBA (or RGB when opaque is true), no time or text chunks, so
// the same picture always gives the same bytes. Returns false when the file cannot
// be written.
bool writePng(const Canvas& canvas, const std::string& path, bool opaque = false);
// Uncompressed 32-bit true-colour TGA, top-left origin, with alpha.
bool writeTga(const Canvas& canvas, const std::string& path);

} // namespace demo
