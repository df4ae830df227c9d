#pragma once
// Reading back what was drawn, for the tests that run in a real OpenGL context.

#include <cstdint>
#include <vector>

namespace testing_support {

struct Rgba {
    uint8_t r, g, b, a;
};

// The pixels drawn so far in the given window-pixel rectangle (origin lower-left), row
// by row from the bottom, read from the buffer that drawing goes to (readFromDrawBuffer).
std::vector<Rgba> readPixels(int x, int y, int width, int height);
Rgba readPixel(int x, int y);
// Pixels of two equal-sized readings whose colour channels differ by more than the
// tolerance; largest is the biggest channel difference found.
int differingPixels(const std::vector<Rgba>& a, const std::vector<Rgba>& b, int tolerance, int& largest);

// Clears colour, depth and stencil, resets both matrices and the viewport to the window.
void resetGlState();

// Opens the program's own 1280 x 720 x 32 window (the X server must be running).
void openTestWindow(const char* title = "GL test");

} // namespace testing_support
