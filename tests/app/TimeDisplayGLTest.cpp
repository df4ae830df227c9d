/*
 * Draws TimeDisplay into a test window, reads the pixels back and checks them against the font's
 * own rendering: nothing without a track, the length text, where the title line sits, its
 * brightness wave and a missing font. Each test makes a WorkFolder, where addFont makes
 * data/HEMIHEAD.ttf loadable before the display is built, resets GL state, draws into the 829 x
 * 542 box and reads rows of pixels. Shown links a Track to its part and compilation, so the
 * display gets a track pointer that stays valid while the Shown lives.
 */
#include "app/Catalogue.h"
#include "app/TimeDisplay.h"
#include "engine/GlHelpers.h"
#include "render/TextFont.h"
#include "PlayerTestFiles.h"
#include "support/GlTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

using player_test::WorkFolder;
using testing_support::readPixels;
using testing_support::resetGlState;
using testing_support::Rgba;

namespace {

// The display's box at one unit per pixel (829 x 542 from the window's corner).
const Vector4 box(0, 0, 829, 542);

struct Shown {
    Compilation compilation;
    CompilationPart part;
    Track track;
    // The pointers lead to this object's own members, so a Shown must outlive every draw that
    // reads its track.
    Shown(const std::string& artist, const std::string& title, unsigned duration) {
        part.compilation = &compilation;
        track.part = &part;
        track.artist = artist;
        track.title = title;
        track.duration = duration;
    }
};

// Lit columns (red above the threshold) of a band of rows: first and last, -1 if none.
std::pair<int, int> litColumns(int y, int height, int width = 1280) {
    // readPixels returns the band row by row, so pixel (x, row) sits at row * width + x.
    const std::vector<Rgba> pixels = readPixels(0, y, width, height);
    int first = -1, last = -1;
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
            if (pixels[static_cast<size_t>(row) * width + x].r > 40) {
                // first and last are the least and greatest lit columns over all rows. A red of 40
                // or less counts as unlit, which keeps faint blended edges out.
                if (first < 0 || x < first)
                    first = x;
                last = std::max(last, x);
            }
    return {first, last};
}

} // namespace

TEST(TimeDisplay, NothingWithoutATrack) {
    WorkFolder folder;
    folder.addFont();
    TimeDisplay display;
    // With the font in place the display picks face size 32; the reference fonts below use the
    // same size.
    EXPECT_EQ(display.font->faceSize, 32);
    resetGlState();
    display.draw(box);
    EXPECT_EQ(litColumns(0, 542).first, -1);
}

TEST(TimeDisplay, LengthMatchesTheFontsOwnRendering) {
    WorkFolder folder;
    folder.addFont();
    TimeDisplay display;
    Shown shown("Ann", "Dawn", 3725);
    display.setTrack(&shown.track);
    TextFont font("data/HEMIHEAD.ttf");
    font.setFaceSize(32, true);
    const float alpha = 0.9f; // the shimmer at elapsed 0: (sin 0 + 1) x 0.25 + 0.65
    // Rows 460 to 493, columns 250 to 579: only the length line, not the title above it.
    const auto lengthBand = [] { return readPixels(250, 460, 330, 34); }; // below the title line
    // Renders the expected text straight through the font, with the display's alpha and position,
    // so the pixels match only if the display drew that very string.
    const auto reference = [&](const char* text) {
        resetGlState();
        glViewport(0, 0, 829, 542);
        beginOrtho2D(0, 829, 0, 542);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1, 0, 0, alpha);
        glTranslatef(413, 468, -1);
        font.text = text;
        font.render(1);
        endOrtho2D();
        return lengthBand();
    };
    // Compares red only; both vectors come from lengthBand and have the same size.
    const auto same = [](const std::vector<Rgba>& a, const std::vector<Rgba>& b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].r != b[i].r)
                return false;
        return true;
    };
    resetGlState();
    display.draw(box);
    const auto drawn = lengthBand();
    // 3725 s is 62 min 5 s. The second and third references fail if the time is off by a second or
    // shown as hours.
    EXPECT_TRUE(same(drawn, reference("62:05"))); // minutes are not wrapped into hours
    EXPECT_FALSE(same(drawn, reference("62:06")));
    EXPECT_FALSE(same(drawn, reference("01:02:05")));
}

TEST(TimeDisplay, TitleLineIsCentredUntilItIsTooWide) {
    WorkFolder folder;
    folder.addFont();
    TimeDisplay display;
    TextFont font("data/HEMIHEAD.ttf");
    font.setFaceSize(32, true);

    Shown narrow("Ann", "Dawn", 60);
    display.setTrack(&narrow.track);
    resetGlState();
    display.draw(box);
    font.text = "Ann - Dawn";
    const float width = font.width();
    // 413 is the centre of the 829-unit box, so a centred line starts half its width left of it.
    auto [first, last] = litColumns(500, 30);
    EXPECT_NEAR(first, 413 - width / 2, 3);
    EXPECT_LE(last, 413 + width / 2 + 1); // the last advance ends after the glyph
    EXPECT_GE(last, 413 + width / 2 - 8);

    // Far wider than 800 units: starts 400 left of the centre and runs past the box.
    Shown wide("Ann", std::string(60, 'W'), 60);
    display.setTrack(&wide.track);
    resetGlState();
    display.draw(Vector4(100, 0, 829, 542));
    std::tie(first, last) = litColumns(500, 30);
    // The box now starts at 100; the wide line begins near 113, about 400 left of its centre, and
    // so is no longer centred.
    EXPECT_NEAR(first, 100 + 13, 3);
    EXPECT_EQ(last, 100 + 829 - 1); // cut by the box's right edge
}

TEST(TimeDisplay, BrightnessWavesAlongTheTitleAndInTime) {
    WorkFolder folder;
    folder.addFont();
    TimeDisplay display;
    Shown shown("", std::string(40, 'I'), 60); // equal letters: only their alpha differs
    display.setTrack(&shown.track);
    // Records each column's highest red over the 15 rows of the title line, so each letter shows
    // as a run of lit columns.
    const auto brightest = [&] {
        resetGlState();
        display.draw(box);
        std::vector<int> peak(829, 0);
        const std::vector<Rgba> pixels = readPixels(0, 505, 829, 15);
        for (int row = 0; row < 15; ++row)
            for (int x = 0; x < 829; ++x)
                peak[x] = std::max<int>(peak[x], pixels[static_cast<size_t>(row) * 829 + x].r);
        return peak;
    };
    const std::vector<int> atStart = brightest();
    // The peak of each letter (a run of lit columns).
    int low = 255, high = 0, letters = 0, peak = 0;
    // Going one past the end with a value of 0 closes a letter that reaches the last column.
    for (size_t x = 0; x <= atStart.size(); ++x) {
        const int value = x < atStart.size() ? atStart[x] : 0;
        if (value > 0) {
            peak = std::max(peak, value);
        } else if (peak > 0) {
            low = std::min(low, peak);
            high = std::max(high, peak);
            ++letters;
            peak = 0;
        }
    }
    EXPECT_EQ(letters, 41); // the blank's neighbours: "-" and forty I

    EXPECT_GE(low, 150);  // 0.65 at the dimmest
    EXPECT_EQ(high, 255); // clamped at the brightest
    // A second later the wave has moved, so the peaks along the line change.
    display.update(1000);
    EXPECT_EQ(display.elapsed, 1000.0);
    EXPECT_NE(brightest(), atStart);
}

TEST(TimeDisplay, MissingFontIsLoggedAndDrawsNothing) {
    WorkFolder folder;
    TimeDisplay display;
    Shown shown("Ann", "Dawn", 60);
    display.setTrack(&shown.track);
    resetGlState();
    display.draw(box);
    EXPECT_EQ(litColumns(0, 542).first, -1);
    const std::string log = testing_support::readFile(folder.dir.file("log.html"));
    EXPECT_NE(log.find("Error loading font: data/HEMIHEAD.ttf"), std::string::npos);
    // A reload while the font is missing still fails; once the font is added, a second reload
    // loads it at size 32.
    display.reloadFont();
    folder.addFont();
    display.reloadFont();
    EXPECT_EQ(display.font->faceSize, 32);
}
