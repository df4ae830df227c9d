/*
 * Lays out and draws text with FreeType: the constructor opens one face, width() adds up glyph
 * advances at a pixel size, and draw() renders each glyph's coverage bitmap and blends it into a
 * Canvas pixel by pixel. drawCentred() measures first, then draws from the rounded start. Each
 * call sets the pixel size itself, so no size carries over between calls. When the face did not
 * open, width() returns 0 and drawing does nothing.
 */
#include "TextPainter.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

namespace demo {

TextPainter::TextPainter(const std::string& fontPath) {
    // On failure the library handle is cleared so the destructor skips FT_Done_FreeType; face
    // stays null, which is what ok() reports.
    if (FT_Init_FreeType(&library) != 0) {
        library = nullptr;
        return;
    }
    if (FT_New_Face(library, fontPath.c_str(), 0, &face) != 0)
        face = nullptr;
}

TextPainter::~TextPainter() {
    if (face)
        FT_Done_Face(face);
    if (library)
        FT_Done_FreeType(library);
}

float TextPainter::width(const std::string& text, int pixelSize, float spacing) const {
    if (!face)
        return 0.0f;
    FT_Set_Pixel_Sizes(face, 0, pixelSize);
    float w = 0.0f;
    // Each byte is passed to FreeType as its own character code, 0 to 255.
    for (unsigned char c : text) {
        if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0)
            w += face->glyph->advance.x / 64.0f + spacing;
    }
    // Spacing belongs only between characters, so the one added after the last is taken off:
    // advances 7 and 8 with spacing 1 give 7+1+8+1-1 = 16.
    return text.empty() ? 0.0f : w - spacing;
}

void TextPainter::draw(Canvas& canvas, const std::string& text, int pixelSize, float x, float baseline,
                       const std::function<Colour(float, float)>& colourAt, float spacing) const {
    if (!face)
        return;
    FT_Set_Pixel_Sizes(face, 0, pixelSize);
    float penX = x;
    for (unsigned char c : text) {
        if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0)
            continue;
        FT_GlyphSlot glyph = face->glyph;
        int left = static_cast<int>(std::lround(penX)) + glyph->bitmap_left;
        // bitmap_top is the height of the glyph's top row above the baseline, so subtracting it
        // gives the canvas row, where y grows downward.
        int top = static_cast<int>(std::lround(baseline)) - glyph->bitmap_top;
        const FT_Bitmap& bitmap = glyph->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned col = 0; col < bitmap.width; ++col) {
                // Rows are addressed through pitch, not width, because a bitmap row may be padded
                // past its visible pixels.
                float cover = bitmap.buffer[row * bitmap.pitch + col] / 255.0f;
                if (cover <= 0.0f)
                    continue;
                int px = left + static_cast<int>(col), py = top + static_cast<int>(row);
                // The colour is sampled at the pixel's centre.
                canvas.blend(px, py, colourAt(px + 0.5f, py + 0.5f), cover);
            }
        penX += glyph->advance.x / 64.0f + spacing;
    }
}

void TextPainter::drawCentred(Canvas& canvas, const std::string& text, int pixelSize, float centreX,
                              float baseline, const Colour& colour, float spacing) const {
    float w = width(text, pixelSize, spacing);
    // The colour function ignores the position, so the whole text gets one colour.
    draw(canvas, text, pixelSize, std::round(centreX - w / 2.0f), baseline,
         [colour](float, float) { return colour; }, spacing);
}

} // namespace demo
