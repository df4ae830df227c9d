#pragma once
// The 8 x 8 one-bit glyph table behind the dot-matrix scroller. Slot s holds character
// code s + 32 (ISO 8859-1) as 8 row bytes, top row first, bit 7 the leftmost pixel.
// A built-in table of 192 slots is in force from the start: 64 glyphs for codes 32..95,
// repeated so that codes 96..159 and 160..223 show them again (lower case shows the
// upper-case glyph's neighbours 64 codes down: "a" shows "!"). loadBitmapFont replaces
// it with a 255-slot table read from a strip of 8 x 8 cells. The table answers whether a
// pixel is lit; it draws nothing. Main thread only.

#include <cstdint>
#include <string>

class BitmapFont {
public:
    static constexpr int builtInSlots = 192; // codes 32..223
    static constexpr int loadedSlots = 255;  // codes 32..286; above 255 never looked up

    const uint8_t* font = nullptr; // the table in force; the built-in one unless ownsFont
    int slotCount = builtInSlots;  // slots in the table in force
    bool ownsFont = false;         // font was allocated by loadBitmapFont

    BitmapFont();
    ~BitmapFont() { release(); }
    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;

    // Builds a table from the image: cells 0..94 are codes 32..126, cells 95..106 the
    // letters A-ring A-umlaut O-umlaut O-slash E-acute U-umlaut and their lower-case
    // forms, later cells codes 253, 254, 255 onwards. A pixel is lit when its raw value
    // is not 0. On failure logs "Unable to load BitmapFont: <path>" and keeps the table.
    bool loadBitmapFont(const std::string& path);
    // Row byte of row 0..7 (0 = top) of the code; 0 for codes without a glyph.
    uint8_t rowBits(int code, int row) const;
    bool isLit(int code, int column, int row) const { return (rowBits(code, row) >> (7 - column)) & 1; }
    // Frees the table if it is owned and goes back to the built-in one.
    void release();
};

// The built-in table, BitmapFont::builtInSlots x 8 bytes.
const uint8_t* builtInGlyphTable();
