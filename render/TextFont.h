#pragma once
// TrueType text through an FTGL texture font: one owner per user, each at its own face
// size, made again whenever the GL context has been re-created. The text is UTF-8 and is
// drawn one character (code point) at a time, so an extra letter spacing can be put
// between characters and no kerning applies between neighbours; the width used for
// alignment is the advance of the whole string. Main thread only, with a GL context.

#include <string>
#include <vector>

class FTTextureFont;

class TextFont {
public:
    std::string text;          // UTF-8; what render() and width() work on, set by the user
    int faceSize = 0;          // last result of setFaceSize
    float letterSpacing = 0;   // extra advance after every character, in font units
    FTTextureFont* font = nullptr; // owned; null when the font file could not be opened
    std::vector<unsigned char> fontData; // the font file, which FreeType reads from while font lives

    // A larger font file is not read: the largest real fonts (whole CJK families) are
    // about 20 MB, and the file is held in memory for as long as the font lives.
    static constexpr long largestFontFile = 64L << 20;

    // The widest and tallest glyph texture FTGL is let make, in texels (0: as large as the
    // GL allows). FTGL sizes a face size's texture for every glyph in the file, up to
    // the GL's limit: for a font of 6000 glyphs at 32 pixels that is a 16384 x 2048
    // texture, cleared and uploaded the first time any glyph is drawn, a stall of tens
    // of milliseconds and 32 MB per face size. With the limit it fills a smaller one
    // with the glyphs drawn so far and starts another when that is full. A face size
    // too large for several glyphs to a row gets a larger limit.
    static int glyphTextureLimit;

    // Reads the font file (a regular file; a relative path only inside the working
    // folder, as every data file); without one, font stays null.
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

// How openProgramFont treats a font file that cannot be opened.
enum class FontOpening {
    Logged, // "Error loading font: data/HEMIHEAD.ttf" as an ERROR entry; an opened font gets depth 1.0
    Quiet,  // neither: a font made again after the GL context was re-created
};

// The program's font (DataFile::font) at a face size, set as setFaceSize(faceSize,
// exact) sets it. Never null: a font whose file could not be opened draws nothing.
TextFont* openProgramFont(float faceSize, bool exact, FontOpening opening = FontOpening::Logged);

// The size table without exact: the largest of 8 9 10 11 12 13 14 16 18 21 24 not above
// size; 8 below that, 24 at or above 24.
int snapFaceSize(float size);
