#pragma once
// TrueType text through an FTGL texture font: one owner per user, each at its own face
// size, made again whenever the GL context has been re-created. The text is UTF-8 and is
// drawn one character (code point) at a time, so an extra letter spacing can be put
// between characters and no kerning applies between neighbours; the width used for
// alignment is the advance of the whole string. Main thread only, with a GL context.

#include <string>

class FTTextureFont;

class TextFont {
public:
    std::string text;          // UTF-8; what render() and width() work on, set by the user
    int faceSize = 0;          // last result of setFaceSize
    float letterSpacing = 0;   // extra advance after every character, in font units
    FTTextureFont* font = nullptr; // owned; null when the font file could not be opened

    explicit TextFont(const std::string& path);
    ~TextFont();
    TextFont(const TextFont&) = delete;
    TextFont& operator=(const TextFont&) = delete;

    // Sets the face size: truncated with exact, otherwise snapped to the size table.
    // Returns the size set, or -1 (and does nothing) without a font.
    int setFaceSize(float size, bool exact);
    void setDepth(float depth);
    // Draws text at the modelview origin: alignment 1 centres it on the origin, 2 ends
    // it at the origin, anything else starts it there. Leaves the modelview translated
    // past the last character (callers push and pop). Draws nothing without a font.
    void render(int alignment);
    // Advance of the whole text plus letterSpacing between its characters; 0 without a font.
    float width() const;
};

// The size table without exact: the largest of 8 9 10 11 12 13 14 16 18 21 24 not above
// size; 8 below that, 24 at or above 24.
int snapFaceSize(float size);
