#include "app/Scroller.h"

#include "app/PlayerScreenWorkspace.h"
#include "render/TestImages.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testing_support;

namespace {

const std::string welcome = " Welcome to VELMORA Volume II. ";
const std::string blanks(22, ' ');

// What the dot at (column, row) shows when the text `shown` (one byte per character)
// has scrolled by scrollColumn pixel columns.
bool expectedLit(const BitmapFont& font, const std::string& shown, int scrollColumn, int column, int row) {
    if (row == 8)
        return false;
    const size_t textColumn = static_cast<size_t>(scrollColumn + column);
    const size_t at = textColumn / 8;
    const int code = at < shown.size() ? static_cast<unsigned char>(shown[at]) : ' ';
    return font.isLit(code, static_cast<int>(textColumn % 8), 7 - row);
}

// Number of dots whose lit state differs from the expectation.
int mismatches(const Scroller& s, const std::string& shown, int scrollColumn) {
    int wrong = 0;
    for (int c = 0; c < Scroller::columns; ++c)
        for (int r = 0; r < Scroller::rows; ++r)
            wrong += (s.lit[c][r] != 0) != expectedLit(s.font, shown, scrollColumn, c, r);
    return wrong;
}

int litCount(const Scroller& s) {
    int n = 0;
    for (int c = 0; c < Scroller::columns; ++c)
        for (int r = 0; r < Scroller::rows; ++r)
            n += s.lit[c][r];
    return n;
}

// The lit pattern moved left by `shift` columns since `before`: no jump, nothing new
// except at the right edge.
bool shiftedBy(const uint8_t (&before)[Scroller::columns][Scroller::rows], const Scroller& s, int shift) {
    for (int c = 0; c + shift < Scroller::columns; ++c)
        for (int r = 0; r < Scroller::rows; ++r)
            if (s.lit[c][r] != before[c + shift][r])
                return false;
    return true;
}

// A glyph strip of 107 cells where cell g is lit everywhere but pixel (g % 8, g / 8 % 8),
// so that every cell differs; the space (cell 0) is blank and cell 101 (a-ring) is a
// checkerboard.
std::string makeFont(const TempDir& dir) {
    TestImage image(856, 8);
    for (int g = 0; g < 107; ++g)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                bool on = !(x == g % 8 && y == (g / 8) % 8);
                if (g == 0)
                    on = false;
                if (g == 101)
                    on = (x + y) % 2 == 0;
                image.at(8 * g + x, y) = on ? ImagePixel{255, 255, 255, 255} : ImagePixel{0, 0, 0, 0};
            }
    writeTga(dir.file("font.tga"), image);
    return dir.file("font.tga");
}

} // namespace

TEST(Scroller, WelcomeTextEntersFromTheRightAfterTwentyTwoBlanks) {
    Scroller s(nullptr);
    s.setText(welcome, false, false);
    const std::string shown = blanks + welcome + blanks;
    EXPECT_EQ(s.text, shown);
    EXPECT_EQ(s.textColumns, static_cast<int>(shown.size()) * 8);

    double t = 0;
    int firstLitAt = -1;
    for (int frame = 0; frame < 600; ++frame) { // 9.6 s at 16 ms
        s.update(16);
        t += 16;
        const int scrollColumn = static_cast<int>(t / 40.0); // 25 columns per second
        ASSERT_EQ(s.scrollColumn, scrollColumn);
        ASSERT_EQ(mismatches(s, shown, scrollColumn), 0) << "at " << t << " ms";
        if (firstLitAt < 0 && litCount(s) > 0)
            firstLitAt = static_cast<int>(t);
    }
    // "W" is character 23, text column 184: it reaches dot column 167 once 17 columns
    // have passed (680 ms); its first glyph column is blank in no glyph of ours.
    EXPECT_GE(firstLitAt, 680);
    EXPECT_LE(firstLitAt, 720);
}

TEST(Scroller, NewTextFollowsWhatIsOnScreenWithoutAJump) {
    Scroller s(nullptr);
    s.setText(welcome, false, false);
    for (int i = 0; i < 125; ++i) // 2 s: 50 columns
        s.update(16);
    ASSERT_GT(litCount(s), 0);
    uint8_t before[Scroller::columns][Scroller::rows];
    std::copy(&s.lit[0][0], &s.lit[0][0] + sizeof before, &before[0][0]);

    s.setText("NEW", false, false);
    EXPECT_EQ(s.getPendingText(), blanks + "NEW" + blanks);
    const std::string kept = (blanks + welcome).substr(0, 50 / 8 + 22);
    EXPECT_EQ(s.text, kept + blanks + "NEW" + blanks);
    s.update(0);
    EXPECT_TRUE(shiftedBy(before, s, 0)) << "what is on screen stays";

    bool switched = false;
    int lastColumn = s.scrollColumn;
    for (int frame = 0; frame < 1000 && !switched; ++frame) {
        std::copy(&s.lit[0][0], &s.lit[0][0] + sizeof before, &before[0][0]);
        s.update(16);
        if (s.scrollColumn < lastColumn) {
            switched = true;
            EXPECT_EQ(s.text, blanks + "NEW" + blanks);
            EXPECT_EQ(litCount(s), 0) << "blanks on both sides of the switch";
            EXPECT_EQ(s.scrollColumn, 0);
        } else {
            ASSERT_TRUE(shiftedBy(before, s, s.scrollColumn - lastColumn)) << "frame " << frame;
        }
        lastColumn = s.scrollColumn;
    }
    ASSERT_TRUE(switched);
    // From position 0 the new text scrolls in as the only text.
    for (int i = 0; i < 50; ++i)
        s.update(40);
    EXPECT_EQ(mismatches(s, blanks + "NEW" + blanks, 50), 0);
    EXPECT_GT(litCount(s), 0);
}

TEST(Scroller, ReplaceKeepsTheScrollPosition) {
    Scroller s(nullptr);
    s.setText(std::string(200, 'X'), false, false);
    for (int i = 0; i < 300; ++i)
        s.update(40); // 300 columns in
    ASSERT_EQ(s.scrollColumn, 300);
    s.setText("SHORT", true, false);
    EXPECT_EQ(s.text, blanks + "SHORT" + blanks);
    s.update(40); // far past the short text's end: straight to its start
    EXPECT_EQ(s.scrollColumn, 0);
    EXPECT_EQ(litCount(s), 0);

    // Leading blanks left out: the text starts at once.
    s.setText(s.getPendingText() + " " + "NEXT", true, true);
    EXPECT_EQ(s.pendingText, blanks + "SHORT" + blanks + " NEXT" + blanks);
}

TEST(Scroller, EveryLineBreakShowsAsOneSpace) {
    // Texts written on Unix, on Windows (carriage return and line feed) and on old
    // Macintoshes (carriage return alone) scroll alike.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"LINE ONE\nLINE TWO\n", "LINE ONE LINE TWO "},
        {"LINE ONE\r\nLINE TWO\r\n", "LINE ONE LINE TWO "},
        {"LINE ONE\rLINE TWO\r", "LINE ONE LINE TWO "},
        {"A\r\n\r\nB", "A  B"},
        {"A\n\rB\r", "A  B "},
    };
    for (const auto& c : cases) {
        Scroller s(nullptr);
        s.setText(c.text, false, false);
        EXPECT_EQ(s.pendingText, blanks + c.shown + blanks) << c.text;
        EXPECT_EQ(s.text.find_first_of("\r\n"), std::string::npos) << c.text;
        for (int i = 0; i < 200; ++i) {
            s.update(20);
            ASSERT_EQ(mismatches(s, s.text, s.scrollColumn), 0);
        }
    }
}

TEST(Scroller, CharactersMapToTheirLatin1Glyphs) {
    TempDir dir;
    Scroller s(nullptr);
    ASSERT_TRUE(s.loadBitmapFont(makeFont(dir)));
    EXPECT_TRUE(s.font.ownsFont);
    // a-ring from UTF-8, then a euro sign, which has no Latin-1 code.
    s.setText("\xC3\xA5\xE2\x82\xAC", false, false);
    EXPECT_EQ(s.getPendingText(), blanks + "\xC3\xA5 " + blanks);
    for (int i = 0; i < 22 * 8 - 150; ++i) // a-ring (text column 176) reaches dot column 150
        s.update(40);
    ASSERT_EQ(s.scrollColumn, 26);
    for (int k = 0; k < 8; ++k)
        for (int g = 0; g < 8; ++g)
            ASSERT_EQ(s.lit[150 + k][7 - g], (k + g) % 2 == 0) << k << "," << g;
    for (int c = 158; c < 166; ++c) // the euro sign: a blank
        for (int r = 0; r < 9; ++r)
            EXPECT_EQ(s.lit[c][r], 0);
}

TEST(Scroller, BuiltInTableShowsLowerCaseAsTheGlyphSixtyFourDown) {
    Scroller a(nullptr), bang(nullptr);
    a.setText("a", false, false);
    bang.setText("!", false, false);
    for (int i = 0; i < 30; ++i) {
        a.update(40);
        bang.update(40);
    }
    ASSERT_GT(litCount(bang), 0);
    EXPECT_TRUE(std::equal(&a.lit[0][0], &a.lit[0][0] + sizeof a.lit, &bang.lit[0][0]));
}

TEST(Scroller, TopRowNeverLights) {
    TempDir dir;
    Scroller s(nullptr);
    ASSERT_TRUE(s.loadBitmapFont(makeFont(dir)));
    s.setText(std::string(40, '#'), false, false); // nearly solid cells
    int rowsLit[Scroller::rows] = {};
    for (int i = 0; i < 400; ++i) {
        s.update(25);
        for (int c = 0; c < Scroller::columns; ++c)
            for (int r = 0; r < Scroller::rows; ++r)
                rowsLit[r] += s.lit[c][r];
    }
    for (int r = 0; r < 8; ++r)
        EXPECT_GT(rowsLit[r], 0) << r;
    EXPECT_EQ(rowsLit[8], 0);
}

TEST(Scroller, NoTextShowsBlanks) {
    Scroller s(nullptr);
    for (int i = 0; i < 20; ++i)
        s.update(100);
    EXPECT_EQ(litCount(s), 0);
    EXPECT_EQ(s.text, "");
}

TEST(Scroller, EveryFrameStepsEveryDotAndOrdersThemBackToFront) {
    Scroller s(nullptr);
    s.stepWait = unhurriedStepMs; // every worker finishes every step, however busy the machine
    EXPECT_EQ(s.dotCount, 1512);
    EXPECT_FLOAT_EQ(s.dot(0, 0).home.x, (-1.0f + 1.0f / 336) * 6 + 0.1f);
    EXPECT_FLOAT_EQ(s.dot(167, 8).home.x, ((167.0f / 168) * 2 - 1 + 1.0f / 336) * 6 + 0.1f);
    EXPECT_FLOAT_EQ(s.dot(5, 8).home.y, (8.0f / 9) * 2 - 1);
    s.setText("HELLO", false, false);
    double total = 0;
    for (int i = 0; i < 100; ++i) {
        s.update(16 + i % 7);
        total += 16 + i % 7;
    }
    for (int i = 0; i < s.dotCount; ++i) {
        const Dot& d = s.dots[i];
        ASSERT_DOUBLE_EQ(d.elapsed, total) << i;
        ASSERT_EQ(d.home.z, -0.65f);
        const bool on = s.lit[i % 168][i / 168];
        ASSERT_EQ(d.colour.x, on ? 0.95f : 0.35f);
        ASSERT_EQ(s.shown[i].colour.x, d.colour.x);
        ASSERT_EQ(s.shown[i].z, d.position.z);
    }
    // The draw list holds every dot once, farthest first.
    std::vector<int> seen(s.dotCount, 0);
    for (size_t k = 0; k < s.drawList.size(); ++k) {
        const DrawEntry& e = s.drawList[k];
        ++seen[e.row * 168 + e.column];
        EXPECT_EQ(e.z, s.dot(e.column, e.row).position.z);
        if (k > 0) {
            EXPECT_LE(s.drawList[k - 1].z, e.z);
        }
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), s.dotCount);
    // The ends of the matrix bend away from the viewer.
    EXPECT_LT(s.dot(0, 4).position.z, s.dot(84, 4).position.z);
}

TEST(Scroller, DotStepFollowsItsFormula) {
    Dot d;
    d.home = Vector3(2.0f, 0.5f, -0.65f);
    d.targetColour = Vector3(0.95f, 0.1f, 0.0f);
    d.step(500);
    const float t = 0.5f, s = std::sin(t);
    EXPECT_EQ(d.spin.z, 0.0f) << "the first step starts from (0, 0)";
    const float x = std::sin(t) * 0.1f + 2.0f, y = 0.5f;
    EXPECT_FLOAT_EQ(d.position.x, x);
    EXPECT_FLOAT_EQ(d.position.y, y);
    const float z = -0.65f - 0.2f * std::sqrt(x * x + y * y) - 0.05f * (s + 1) + 0.05f * std::sin(5 * t + y) +
                    0.1f * std::sin(2 * x);
    EXPECT_FLOAT_EQ(d.position.z, z);
    EXPECT_EQ(d.colour.x, 0.95f);
    EXPECT_FLOAT_EQ(d.corners[0].x, x - 0.075f);
    EXPECT_FLOAT_EQ(d.corners[1].y, y + 0.16f);
    EXPECT_FLOAT_EQ(d.corners[2].x, x + 0.075f);
    EXPECT_FLOAT_EQ(d.corners[3].y, y - 0.16f);

    d.step(500); // now it turns about the origin by the spin of the last position
    const float t2 = 1.0f;
    const float a = (std::fabs(x) + std::fabs(y)) * std::sin(t2) * 0.125f * 0.2f;
    EXPECT_FLOAT_EQ(d.spin.z, a);
    const float px = d.position.x - 0.075f, py = d.position.y - 0.16f;
    EXPECT_NEAR(d.corners[0].x, px * std::cos(a) - py * std::sin(a), 1e-5);
    EXPECT_NEAR(d.corners[0].y, px * std::sin(a) + py * std::cos(a), 1e-5);
    EXPECT_EQ(d.corners[0].z, d.position.z);
}
