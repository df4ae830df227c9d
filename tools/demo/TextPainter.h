#pragma once
// Draws lines of text from a TrueType file onto a Canvas with FreeType, for the labels
// and titles that are part of the pictures. Kerning is not applied.

#include "Canvas.h"

#include <string>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace demo {

class TextPainter {
public:
    explicit TextPainter(const std::string& fontPath); // ok() tells whether it opened
    ~TextPainter();
    TextPainter(const TextPainter&) = delete;
    TextPainter& operator=(const TextPainter&) = delete;

    bool ok() const { return face != nullptr; }
    float width(const std::string& text, int pixelSize, float spacing = 0.0f) const;
    // Baseline starts at (x, baseline); colourAt gives the colour of a pixel, its alpha
    // is multiplied by the glyph's coverage.
    void draw(Canvas& canvas, const std::string& text, int pixelSize, float x, float baseline,
              const std::function<Colour(float, float)>& colourAt, float spacing = 0.0f) const;
    void drawCentred(Canvas& canvas, const std::string& text, int pixelSize, float centreX, float baseline,
                     const Colour& colour, float spacing = 0.0f) const;

private:
    FT_LibraryRec_* library = nullptr;
    FT_FaceRec_* face = nullptr;
};

} // namespace demo
