/*
 * Exercises TextFont on a live GL context. setFaceSize picks a face size, width measures text
 * including letterSpacing, and render draws the text aligned about the current modelview origin
 * and leaves the modelview moved past it. The helpers project in window pixels, read the
 * modelview's x translation after a render, find lit columns in the framebuffer, and measure plain
 * advances with spacing turned off. Further tests cover openProgramFont and its log entries, the
 * split of glyphs over textures no larger than glyphTextureLimit, and loading data files through
 * symbolic links only when the link stays inside the working folder.
 */
#include "render/TextFont.h"

#include "engine/Application.h"
#include "engine/HtmlLog.h"
#include "render/DataFiles.h"
#include "render/TextEncoding.h"
#include "render/Texture.h"
#include "support/GlTestSupport.h"
#include "support/TestSupport.h"
#include "TestImages.h"

#include <GL/gl.h>
#include <SDL/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

using namespace testing_support;

namespace {

// Every face-size, width and pixel expectation below is taken from this system font.
const char* const fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Window-pixel projection, origin lower left; blending as the screens draw text.
void beginPixelSpace() {
    resetGlState();
    glMatrixMode(GL_PROJECTION);
    // Left 0 and bottom 0 map to window pixel (0, 0), so a translation to (640, 360) lands on that
    // pixel.
    glOrtho(0, application.width, 0, application.height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // White text means the red channel alone is enough to find lit pixels.
    glColor4f(1, 1, 1, 1);
}

float modelviewX() {
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // Element 12 of the column-major matrix is the x translation.
    return m[12];
}

// Renders at (x, y) and returns the modelview's x translation afterwards, relative to x.
float renderAt(TextFont& font, int alignment, float x, float y) {
    glPushMatrix();
    glTranslatef(x, y, 0);
    font.render(alignment);
    // Read before the pop, which would discard render's change to the matrix.
    const float moved = modelviewX() - x;
    glPopMatrix();
    return moved;
}

// The first and last window column with a lit pixel in the band of rows y0..y0+h.
std::pair<int, int> litColumns(int y0, int h) {
    const std::vector<Rgba> pixels = readPixels(0, y0, application.width, h);
    int first = -1, last = -1;
    for (int x = 0; x < application.width; ++x)
        for (int y = 0; y < h; ++y)
            if (pixels[static_cast<size_t>(y) * application.width + x].r > 100) {
                if (first < 0)
                    first = x;
                last = x;
                // One lit row is enough to mark a column. last ends at the rightmost such column,
                // and both values stay -1 when nothing is lit.
                break;
            }
    return {first, last};
}

float advance(TextFont& font, const std::string& text) {
    // Text and spacing are saved and restored, so measuring leaves the font as the test set it.
    const std::string saved = font.text;
    const float savedSpacing = font.letterSpacing;
    font.text = text;
    // With spacing 0, width gives the advances alone.
    font.letterSpacing = 0;
    const float w = font.width();
    font.text = saved;
    font.letterSpacing = savedSpacing;
    return w;
}

} // namespace

TEST(TextFont, FaceSizeTable) {
    TextFont font(fontPath);
    ASSERT_NE(font.font, nullptr);
    struct Case {
        float size;
        bool exact;
        int result;
    } cases[] = {
        {26, false, 24}, {7, false, 8},    {8.5f, false, 8}, {9, false, 9},   {100, false, 24},
        {24, false, 24}, {15.9f, false, 14}, {20, false, 18}, {21, false, 21}, {50.9f, true, 50},
        {50, true, 50},  {26.7f, true, 26}, {32, true, 32},
    };
    for (const Case& c : cases) {
        // Non-exact sizes land on the expected list: 26 and 100 give 24, 7 rises to 8, 8.5 drops
        // to 8, 15.9 to 14 and 20 to 18, while 9, 21 and 24 stay. Exact sizes are truncated, 50.9
        // to 50 and 26.7 to 26, and faceSize records the result.
        EXPECT_EQ(font.setFaceSize(c.size, c.exact), c.result) << c.size << (c.exact ? " exact" : "");
        EXPECT_EQ(font.faceSize, c.result);
    }
}

TEST(TextFont, MissingFontDrawsNothing) {
    TextFont font("/nonexistent/HEMIHEAD.ttf");
    EXPECT_EQ(font.font, nullptr);
    for (float size : {8.0f, 24.0f, 50.0f}) {
        // Without a font, both kinds of request return -1.
        EXPECT_EQ(font.setFaceSize(size, false), -1);
        EXPECT_EQ(font.setFaceSize(size, true), -1);
    }
    font.setDepth(1.0f);
    font.text = "HELLO";
    beginPixelSpace();
    // Render does nothing here: the modelview is unmoved and no column lights up.
    EXPECT_EQ(renderAt(font, 1, 640, 360), 0.0f);
    EXPECT_EQ(litColumns(0, application.height).first, -1);
    EXPECT_EQ(font.width(), 0.0f);
}

// The program's font as every screen opens it: from the working folder, with one error
// entry for a missing file unless the caller opens it quietly (again, after a new GL
// context), and depth set only when opened with the log.
TEST(TextFont, ProgramFontIsLoggedOnlyWhenMissingAndAskedFor) {
    TempDir dir;
    makeDirs(dir.file("data"));
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // openProgramFont uses a relative path, so the test works inside the temporary folder and
    // returns to the saved folder at the end.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    logOpen(dir.file("log.html"), "t", "", "t");
    const struct {
        const char* what;
        bool present;
        FontOpening opening;
        float size;
        bool exact;
        int faceSize;    // -1: no font
        int newEntries;
    } cases[] = {
        {"missing, logged", false, FontOpening::Logged, 26, false, -1, 1},
        {"missing, quiet", false, FontOpening::Quiet, 32, true, -1, 0},
        {"present, snapped", true, FontOpening::Logged, 26, false, 24, 0},
        {"present, exact", true, FontOpening::Quiet, 36.7f, true, 36, 0},
    };
    for (const auto& c : cases) {
        if (c.present)
            writeFile(dir.file(DataFile::font), readFile(fontPath));
        else
            std::remove(dir.file(DataFile::font).c_str());
        // Counting entries first lets each case be judged on what it alone added.
        const int before = logEntryCount();
        std::unique_ptr<TextFont> font(openProgramFont(c.size, c.exact, c.opening));
        // Even a missing file gives a TextFont object; only its font pointer is null.
        ASSERT_NE(font, nullptr) << c.what;
        EXPECT_EQ(font->font != nullptr, c.present) << c.what;
        if (c.present) {
            EXPECT_EQ(font->faceSize, c.faceSize) << c.what;
        }
        EXPECT_EQ(logEntryCount() - before, c.newEntries) << c.what;
    }
    logClose();
    // Across the four cases there is one error entry, written only by the missing file opened with
    // FontOpening::Logged.
    EXPECT_EQ(countOf(readFile(dir.file("log.html")), "Error loading font: data/HEMIHEAD.ttf"), 1);
    ASSERT_EQ(chdir(here), 0);
}

TEST(TextFont, WidthAddsSpacingBetweenCharacters) {
    TextFont font(fontPath);
    ASSERT_EQ(font.setFaceSize(40, true), 40);
    font.letterSpacing = 10;
    font.text = "";
    EXPECT_EQ(font.width(), 0.0f);
    const float ab = advance(font, "AB");
    EXPECT_GT(ab, 20.0f);
    font.text = "AB";
    // Spacing comes only between characters: two characters add one step of 10, and one character
    // adds none.
    EXPECT_FLOAT_EQ(font.width(), ab + 10);
    font.text = "A";
    EXPECT_FLOAT_EQ(font.width(), advance(font, "A"));
}

TEST(TextFont, RenderStepsCharacterByCharacter) {
    TextFont font(fontPath);
    ASSERT_EQ(font.setFaceSize(40, true), 40);
    font.letterSpacing = 10;
    font.text = "AB";
    const float a = advance(font, "A"), b = advance(font, "B"), ab = advance(font, "AB");
    beginPixelSpace();
    // Centred: half of (AB + 10) to the left, then A + 10 and B + 10.
    EXPECT_NEAR(renderAt(font, 1, 640, 360), -(ab + 10) * 0.5f + a + 10 + b + 10, 1e-3);
    // Right alignment starts a full width, ab + 10, to the left; the steps taken after drawing are
    // the same.
    EXPECT_NEAR(renderAt(font, 2, 640, 360), -(ab + 10) + a + 10 + b + 10, 1e-3);
    // Left alignment makes no shift, only the per-character steps.
    EXPECT_NEAR(renderAt(font, 0, 640, 360), a + 10 + b + 10, 1e-3);
    // Alignment 7 gives the same move as alignment 0.
    EXPECT_NEAR(renderAt(font, 7, 640, 360), a + 10 + b + 10, 1e-3);
}

TEST(TextFont, AlignmentShiftsTheDrawnText) {
    TextFont font(fontPath);
    ASSERT_EQ(font.setFaceSize(48, true), 48);
    font.text = "HIH";
    const float w = font.width();
    int left[3], right[3];
    for (int alignment = 0; alignment < 3; ++alignment) {
        beginPixelSpace();
        renderAt(font, alignment, 640, 300);
        // The band of rows 290 to 350 holds the glyphs drawn with their origin at y = 300.
        std::tie(left[alignment], right[alignment]) = litColumns(290, 60);
        ASSERT_GE(left[alignment], 0) << "alignment " << alignment << " drew nothing";
    }
    // Centring puts the text half a width left of left-aligned text, and right alignment a whole
    // width; 1.5 pixels allow for rounding to columns.
    EXPECT_NEAR(left[0] - left[1], w * 0.5f, 1.5f);
    EXPECT_NEAR(left[0] - left[2], w, 1.5f);
    // Left-aligned text starts at the origin, right-aligned ends there, and centred text
    // lies evenly about it (H's side bearings are equal).
    EXPECT_NEAR(left[0], 640, 6);
    EXPECT_NEAR(right[2], 640, 6);
    EXPECT_NEAR((left[1] + right[1]) * 0.5f, 640, 1.5f);
}

TEST(TextFont, Utf8AndLatin1FilesDrawTheSameSevenCharacters) {
    TempDir dir;
    writeFile(dir.file("utf8.txt"), "D\xC3\xA9j\xC3\xA0 vu");
    writeFile(dir.file("latin1.txt"), "D\xE9j\xE0 vu");
    TextFont font(fontPath);
    ASSERT_EQ(font.setFaceSize(40, true), 40);
    font.letterSpacing = 3;

    float moved[2], widths[2];
    std::vector<Rgba> pictures[2];
    const char* files[2] = {"utf8.txt", "latin1.txt"};
    for (int i = 0; i < 2; ++i) {
        bool ok = false;
        // Both files read to the same UTF-8, so the two widths, moves and pictures must match.
        font.text = readTextFile(dir.file(files[i]), ok);
        ASSERT_TRUE(ok);
        widths[i] = font.width();
        beginPixelSpace();
        moved[i] = renderAt(font, 0, 100, 300);
        pictures[i] = readPixels(0, 280, 600, 80);
    }
    EXPECT_EQ(moved[0], moved[1]);
    EXPECT_EQ(widths[0], widths[1]);
    // Seven steps of spacing: one per character, not one per byte.
    float sum = 0;
    for (const char* c : {"D", "\xC3\xA9", "j", "\xC3\xA0", " ", "v", "u"})
        sum += advance(font, c) + 3;
    EXPECT_NEAR(moved[0], sum, 1e-3);
    // Width adds spacing only between characters, six steps of 3 for seven characters, while
    // render moved by seven.
    EXPECT_NEAR(widths[0], advance(font, "D\xC3\xA9j\xC3\xA0 vu") + 6 * 3, 1e-3);

    int differing = 0, lit = 0;
    for (size_t p = 0; p < pictures[0].size(); ++p) {
        differing += pictures[0][p].r != pictures[1][p].r;
        lit += pictures[0][p].r > 100;
    }
    EXPECT_EQ(differing, 0);
    // More than 200 lit pixels show the pictures are not simply equal because both are empty.
    EXPECT_GT(lit, 200);

    // The accented letters drew as themselves: the e-acute differs from a plain e.
    font.text = "e";
    const float plainE = font.width();
    font.text = "\xC3\xA9";
    EXPECT_EQ(font.width(), plainE); // same advance in DejaVu Sans
    beginPixelSpace();
    renderAt(font, 0, 100, 300);
    // The 60 x 60 window square from (90, 290) covers the glyph drawn at (100, 300), including the
    // accent above it.
    const std::vector<Rgba> accented = readPixels(90, 290, 60, 60);
    font.text = "e";
    beginPixelSpace();
    renderAt(font, 0, 100, 300);
    const std::vector<Rgba> plain = readPixels(90, 290, 60, 60);
    int changed = 0;
    for (size_t p = 0; p < plain.size(); ++p)
        changed += plain[p].r != accented[p].r;
    // More than 10 differing pixels show the accent was drawn, rather than a plain e or nothing.
    EXPECT_GT(changed, 10);
}

namespace {

// Sizes of the textures that exist now and did not before, by name.
std::vector<std::pair<GLint, GLint>> texturesMadeSince(const std::vector<GLuint>& before) {
    std::vector<std::pair<GLint, GLint>> sizes;
    // Names are checked from 1 to 4095 with glIsTexture, so a texture named outside that range
    // would not be seen.
    for (GLuint name = 1; name < 4096; ++name) {
        if (!glIsTexture(name) || std::find(before.begin(), before.end(), name) != before.end())
            continue;
        GLint width = 0, height = 0;
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        sizes.push_back({width, height});
    }
    // Unbinds so the scan leaves no texture bound for later drawing.
    glBindTexture(GL_TEXTURE_2D, 0);
    return sizes;
}

std::vector<GLuint> existingTextures() {
    std::vector<GLuint> names;
    for (GLuint name = 1; name < 4096; ++name)
        if (glIsTexture(name))
            names.push_back(name);
    return names;
}

} // namespace

// A face size's glyphs go into textures no larger than the limit, more than one when
// they do not fit, and draw exactly as from the one large texture FTGL makes by itself.
// The GL's own limit still reads as it is outside the font's calls.
TEST(TextFont, GlyphTexturesStayWithinTheLimitAndDrawAsOneLargeTextureDoes) {
    GLint glLimit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &glLimit);
    // With a GL limit of 1024 or less, FTGL's own single texture would also stay under the limit,
    // and the comparison would show nothing.
    ASSERT_GT(glLimit, 1024) << "the renderer allows no texture larger than the limit; nothing to show";
    ASSERT_EQ(TextFont::glyphTextureLimit, 1024);

    // 587 different glyphs, 30 to a line: more than one 1024-texel texture holds at face
    // size 50.
    std::vector<std::string> lines;
    int characters = 0;
    // Appends each code point as UTF-8 and starts a new line every 30 characters, counted across
    // all the ranges together.
    auto add = [&lines, &characters](uint32_t first, uint32_t last) {
        for (uint32_t c = first; c <= last; ++c, ++characters) {
            if (characters % 30 == 0)
                lines.emplace_back();
            lines.back() += encodeUtf8(c);
        }
    };
    add(0x21, 0x7E);
    add(0xA1, 0xFF);
    add(0x100, 0x24F);
    add(0x410, 0x44F);

    std::vector<Rgba> pictures[2];
    std::vector<std::pair<GLint, GLint>> made[2];
    // The second pass sets the limit to 0 and is expected to make one texture wider than 1024,
    // FTGL's own layout, which serves as the reference picture.
    const int limits[2] = {1024, 0};
    struct RestoreLimit {
        // The destructor restores 1024 even when an ASSERT ends the test early, so later tests see
        // the usual limit.
        ~RestoreLimit() { TextFont::glyphTextureLimit = 1024; }
    } restoreLimit;
    for (int i = 0; i < 2; ++i) {
        TextFont::glyphTextureLimit = limits[i];
        // Names that exist before the font is made are excluded, so only the font's glyph textures
        // are counted.
        const std::vector<GLuint> before = existingTextures();
        {
            // The font is counted at the end of this scope while it still exists, and it is
            // destroyed before the next pass takes its snapshot.
            TextFont font(fontPath);
            ASSERT_EQ(font.setFaceSize(50, true), 50);
            // Ten lines to a screen.
            for (size_t first = 0; first < lines.size(); first += 10) {
                beginPixelSpace();
                glClearColor(0, 0, 0, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                for (size_t l = first; l < lines.size() && l < first + 10; ++l) {
                    font.text = lines[l];
                    // Lines start 60 pixels below the top of the window and are 65 pixels apart.
                    renderAt(font, 0, 10, float(application.height - 60 - 65 * int(l - first)));
                }
                const std::vector<Rgba> screen = readPixels(0, 0, application.width, application.height);
                // Screens from both passes are appended in the same order, so the pictures compare
                // pixel for pixel.
                pictures[i].insert(pictures[i].end(), screen.begin(), screen.end());
            }
            made[i] = texturesMadeSince(before);
        }
    }
    ASSERT_FALSE(made[0].empty());
    ASSERT_GE(made[0].size(), 2u) << "the glyphs should have needed a second texture, got "
                                  << made[0][0].first << " x " << made[0][0].second;
    for (auto [width, height] : made[0]) {
        EXPECT_LE(width, 1024);
        EXPECT_LE(height, 1024);
    }
    ASSERT_EQ(made[1].size(), 1u);
    EXPECT_GT(made[1][0].first, 1024) << "FTGL on its own makes one texture wider than the limit";

    int lit = 0, differing = 0;
    for (size_t p = 0; p < pictures[0].size(); ++p) {
        lit += pictures[0][p].r > 100;
        // A red difference of up to 2 per pixel is tolerated.
        differing += std::abs(int(pictures[0][p].r) - int(pictures[1][p].r)) > 2;
    }
    EXPECT_GT(lit, 40000);
    EXPECT_EQ(differing, 0);

    GLint after = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &after);
    // The font's calls must leave GL_MAX_TEXTURE_SIZE reading as it did before.
    EXPECT_EQ(after, glLimit);
}

// The fonts, pictures and texts of the disk folder are opened by relative paths: a link
// among them that stays inside the working folder is followed, one that leaves is not,
// however it leaves.
TEST(TextFont, DataFilesAreReadOnlyFromInsideTheWorkingFolder) {
    TempDir outside, disk;
    writeFile(outside.file("font.ttf"), readFile(fontPath));
    TestImage image(4, 4);
    writeTga(outside.file("picture.tga"), image);
    writeFile(outside.file("text.txt"), "SECRET");
    makeDirs(disk.file("data/kept"));
    for (const char* name : {"font.ttf", "picture.tga", "text.txt"})
        writeFile(disk.file(std::string("data/kept/") + name), readFile(outside.file(name)));
    // The last path component of the outside folder, used by the relative link.
    const std::string outsideName = outside.path().substr(outside.path().rfind('/') + 1);
    struct Case {
        const char* what;
        std::string target; // of the link, for each file name
        bool loads;
    };
    // Each link under data points at the target plus the file name. The relative case climbs from
    // data past the disk folder to its parent, then names the outside folder.
    const Case cases[] = {
        {"a link inside", "kept/", true},
        {"an absolute link outside", outside.path() + "/", false},
        {"a relative link outside", "../../" + outsideName + "/", false},
    };
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(disk.path().c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"font.ttf", "picture.tga", "text.txt"}) {
            // Removing the file first lets symlink succeed where the previous case left a link of
            // the same name.
            std::remove((std::string("data/") + name).c_str());
            ASSERT_EQ(symlink((c.target + name).c_str(), (std::string("data/") + name).c_str()), 0);
        }
        TextFont font("data/font.ttf");
        EXPECT_EQ(font.font != nullptr, c.loads);
        SDL_Surface* picture = decodePicture("data/picture.tga");
        EXPECT_EQ(picture != nullptr, c.loads);
        SDL_FreeSurface(picture);
        bool ok = false;
        const std::string text = readTextFile("data/text.txt", ok);
        EXPECT_EQ(ok, c.loads);
        // Refused text comes back empty with ok false, the same as for a missing file.
        EXPECT_EQ(text, c.loads ? "SECRET" : "");
    }
    ASSERT_EQ(chdir(here), 0);
}
