#pragma once
// The scroller's dot-matrix alphabet: 107 glyphs of 8 x 8 dots in the program's cell
// order (space to tilde, then the twelve accented letters), and the strip picture
// bracketfont.png made from them.

#include "Canvas.h"

#include <cstdint>

namespace demo {

constexpr int glyphCount = 107;
constexpr int glyphCell = 8;

// Row byte r (0 = top) of glyph cell g; bit 7 is the leftmost dot.
uint8_t glyphRow(int cell, int row);
// Character code (ISO 8859-1) shown by a cell.
int glyphCode(int cell);
// 856 x 8 strip: lit dots in warm red, unlit dots fully zero (transparent black).
Canvas makeGlyphStrip();

} // namespace demo
