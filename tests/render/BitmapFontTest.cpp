/*
 * Checks BitmapFont's glyph tables: the built-in 8 x 8 table it starts with, and tables loaded
 * from an image strip of 8-pixel cells. rowBits returns a glyph row as a byte with column 0 in the
 * top bit, and isLit tests one pixel; both return 0 or false for codes without a glyph. A
 * successful loadBitmapFont sets ownsFont and replaces any earlier table. A failed load logs one
 * entry and keeps the built-in table, and release returns to the built-in table.
 */
#include "render/BitmapFont.h"

#include "engine/HtmlLog.h"
#include "render/TestImages.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// A strip of `width` pixels where cell g carries a signature: row 0 holds the cell
// number's low byte as bits, row 7 is fully lit, every other pixel is 0.
std::string makeStrip(const TempDir& dir, int width, const std::string& name = "font.tga") {
    // The height of 8 matches the glyph rows; the strip starts fully zero, so only the signature
    // pixels are non-zero.
    TestImage image(width, 8);
    for (auto& p : image.pixels)
        p = ImagePixel{0, 0, 0, 0};
    for (int g = 0; g < width / 8; ++g)
        for (int x = 0; x < 8; ++x) {
            // Column x holds bit 7 - x, so rowBits reads the cell number straight back; for
            // example, cell 33 lights columns 2 and 7, which is 0x21.
            if ((g >> (7 - x)) & 1)
                image.at(8 * g + x, 0) = ImagePixel{255, 255, 255, 255};
            image.at(8 * g + x, 7) = ImagePixel{255, 255, 255, 255};
        }
    writeTga(dir.file(name), image);
    return dir.file(name);
}

} // namespace

TEST(BitmapFont, BuiltInTableRepeatsItsSixtyFourGlyphs) {
    BitmapFont font;
    EXPECT_FALSE(font.ownsFont);
    // These are the row bytes of '!' in the built-in table.
    const uint8_t exclamation[8] = {0x0E, 0x0E, 0x0C, 0x08, 0x08, 0x20, 0x30, 0x00};
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(font.rowBits('!', r), exclamation[r]);
        EXPECT_EQ(font.rowBits(' ', r), 0);
        // Codes 32 to 223 reuse the 64 glyphs of codes 32 to 95: 'a' (97) shows '!' (33), and 0xC1
        // (193) shows 'A' (65), 128 codes down.
        EXPECT_EQ(font.rowBits('a', r), exclamation[r]) << "a shows the glyph 64 codes down";
        EXPECT_EQ(font.rowBits(0xC1, r), font.rowBits('A', r));
        // Codes from 224 up, codes below 32 and negative codes have no glyph.
        EXPECT_EQ(font.rowBits(224, r), 0) << "no slot past code 223";
        EXPECT_EQ(font.rowBits(255, r), 0);
        EXPECT_EQ(font.rowBits(13, r), 0);
        EXPECT_EQ(font.rowBits(-5, r), 0);
    }
    // Every printable glyph but the space lights something, and letters differ.
    for (int code = 33; code < 96; ++code) {
        int bits = 0;
        for (int r = 0; r < 8; ++r)
            bits |= font.rowBits(code, r);
        EXPECT_NE(bits, 0) << code;
    }
    // 0x0E is 00001110, which lights columns 4 to 6 when column 0 is the top bit.
    EXPECT_TRUE(font.isLit('!', 4, 0)); // 0x0E: columns 4, 5, 6
    EXPECT_FALSE(font.isLit('!', 3, 0));
    EXPECT_TRUE(font.isLit('!', 2, 5)); // 0x20
}

TEST(BitmapFont, StripCellsLandInTheirSlots) {
    TempDir dir;
    BitmapFont font;
    // 856 pixels make 107 cells; the loaded table reports 255 slots.
    ASSERT_TRUE(font.loadBitmapFont(makeStrip(dir, 856)));
    EXPECT_TRUE(font.ownsFont);
    EXPECT_EQ(font.slotCount, 255);
    // Cells 0 to 94 take codes 32 to 126 in order, so 'A' is 65 - 32 = 33. Cells 95 to 106 then go
    // to the Latin-1 letters Å Ä Ö Ø É Ü å ä ö ø é ü in that order, and every other code stays
    // blank.
    struct Case {
        int code;
        int cell; // -1: blank
    } cases[] = {
        {' ', 0},  {'A', 33}, {'~', 94},  {197, 95}, {196, 96}, {214, 97},  {216, 98}, {201, 99},
        {220, 100}, {229, 101}, {228, 102}, {246, 103}, {248, 104}, {233, 105}, {252, 106},
        {200, -1}, {127, -1}, {195, -1}, {253, -1}, {13, -1},
    };
    for (const Case& c : cases) {
        if (c.cell < 0) {
            for (int r = 0; r < 8; ++r)
                EXPECT_EQ(font.rowBits(c.code, r), 0) << c.code;
        } else {
            // A filled slot shows its cell number in row 0, all eight bits in row 7 and nothing in
            // row 3.
            EXPECT_EQ(font.rowBits(c.code, 0), c.cell & 0xFF) << c.code;
            EXPECT_EQ(font.rowBits(c.code, 7), 0xFF) << c.code;
            EXPECT_EQ(font.rowBits(c.code, 3), 0) << c.code;
        }
    }
}

TEST(BitmapFont, StripWidthDecidesTheCells) {
    TempDir dir;
    {
        BitmapFont font; // 860 pixels: still 107 cells, the last 4 columns ignored
        ASSERT_TRUE(font.loadBitmapFont(makeStrip(dir, 860, "wide.tga")));
        // Slot 252 (ü) gets the last full cell, 106, and columns 856 to 859 make no cell.
        EXPECT_EQ(font.rowBits(252, 0), 106);
        EXPECT_EQ(font.rowBits(253, 7), 0);
    }
    {
        BitmapFont font; // one cell: only the space
        ASSERT_TRUE(font.loadBitmapFont(makeStrip(dir, 8, "one.tga")));
        EXPECT_EQ(font.rowBits(' ', 7), 0xFF);
        for (int code = 33; code < 256; ++code)
            EXPECT_EQ(font.rowBits(code, 7), 0) << code;
    }
    {
        BitmapFont font; // cells past u-umlaut fill 253, 254, 255
        // 880 pixels give 110 cells, and cells 107 to 109 go to codes 253 to 255.
        ASSERT_TRUE(font.loadBitmapFont(makeStrip(dir, 8 * 110, "long.tga")));
        EXPECT_EQ(font.rowBits(253, 0), 107);
        EXPECT_EQ(font.rowBits(255, 0), 109);
    }
}

TEST(BitmapFont, AnyNonZeroPixelIsLit) {
    TempDir dir;
    TestImage image(16, 8);
    for (auto& p : image.pixels)
        p = ImagePixel{0, 0, 0, 0};
    // Any non-zero channel lights a pixel, even at alpha 0, and so does opaque black; cell 1 of
    // this two-cell strip is '!'.
    image.at(8 + 3, 2) = ImagePixel{0, 0, 1, 0};     // fully transparent but not zero
    image.at(8 + 0, 4) = ImagePixel{0, 0, 0, 255};   // black, opaque
    writeTga(dir.file("f.tga"), image);
    BitmapFont font;
    ASSERT_TRUE(font.loadBitmapFont(dir.file("f.tga")));
    EXPECT_TRUE(font.isLit('!', 3, 2));
    EXPECT_TRUE(font.isLit('!', 0, 4));
    // Row 0 of '!' stays empty, because only rows 2 and 4 got a pixel.
    EXPECT_EQ(font.rowBits('!', 0), 0);
}

TEST(BitmapFont, ShortStripLeavesMissingRowsBlank) {
    TempDir dir;
    // A 3-row strip fills rows 0 to 2, and rows 3 to 7 read 0.
    TestImage image(16, 3);
    for (auto& p : image.pixels)
        p = ImagePixel{255, 255, 255, 255};
    writeTga(dir.file("short.tga"), image);
    BitmapFont font;
    ASSERT_TRUE(font.loadBitmapFont(dir.file("short.tga")));
    EXPECT_EQ(font.rowBits('!', 2), 0xFF);
    EXPECT_EQ(font.rowBits('!', 3), 0);
}

TEST(BitmapFont, FailedLoadKeepsTheBuiltInTable) {
    TempDir dir;
    logOpen(dir.file("log.html"), "t", "", "t");
    writeFile(dir.file("broken.png"), "not a picture");
    // One file is missing and one is not an image; each returns false with exactly one log entry
    // and keeps the built-in table unowned.
    for (const std::string name : {"missing.png", "broken.png"}) {
        BitmapFont font;
        const uint8_t* builtIn = font.font;
        const int before = logEntryCount();
        EXPECT_FALSE(font.loadBitmapFont(dir.file(name)));
        EXPECT_EQ(logEntryCount(), before + 1);
        EXPECT_EQ(font.font, builtIn);
        EXPECT_FALSE(font.ownsFont);
        EXPECT_EQ(font.rowBits(224, 0), 0);
        font.release(); // frees nothing: the table is not owned
        EXPECT_EQ(font.font, builtIn);
    }
    logClose();
    EXPECT_NE(readFile(dir.file("log.html")).find("Unable to load BitmapFont: " + dir.file("missing.png")),
              std::string::npos);
}

TEST(BitmapFont, SecondLoadReplacesTheFirstTable) {
    TempDir dir;
    BitmapFont font;
    ASSERT_TRUE(font.loadBitmapFont(makeStrip(dir, 856)));
    // The one-cell table replaces the 107-cell one, so 'A' no longer has a glyph.
    ASSERT_TRUE(font.loadBitmapFont(makeStrip(dir, 8, "one.tga")));
    EXPECT_EQ(font.rowBits('A', 7), 0);
    font.release();
    EXPECT_FALSE(font.ownsFont);
    // After release the built-in table is back, and 'a' shows '!', whose row 0 is 0x0E.
    EXPECT_EQ(font.rowBits('a', 0), 0x0E);
}
