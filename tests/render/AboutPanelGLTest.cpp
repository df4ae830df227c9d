/*
 * Draws the about panel into the GL window and reads pixels back to check where it puts its dark
 * box, red title and body lines, and that it leaves the matrices as it found them. Each test first
 * builds a PanelFolder, because a default-constructed AboutPanel loads data/HEMIHEAD.ttf and
 * about.txt by relative name from the working directory. clearGrey gives a known 128 grey
 * background, so the box's darkness can be checked as blended grey. redPixels counts text in bands
 * of design rows, converted through px and py.
 */
#include "render/AboutPanel.h"

#include "engine/Application.h"
#include "render/TextFont.h"
#include "support/GlTestSupport.h"
#include "support/TestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace testing_support;

namespace {

// A working folder with data/HEMIHEAD.ttf (DejaVu Sans standing in) and about.txt.
class PanelFolder {
public:
    // Writes the font and about.txt through dir.file, then saves the working directory and moves
    // into dir, so the panel finds both files by relative name.
    explicit PanelFolder(const std::string& about) {
        makeDirs(dir.file("data"));
        writeFile(dir.file("data/HEMIHEAD.ttf"), readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        writeFile(dir.file("about.txt"), about);
        // getcwd with a null buffer and size 0 allocates the string, hence the free; if it fails,
        // the destructor returns to "/" instead.
        char* here = getcwd(nullptr, 0);
        previous = here ? here : "/";
        std::free(here);
        EXPECT_EQ(chdir(dir.path().c_str()), 0);
    }
    // Runs before the members are destroyed, so the process leaves the directory before TempDir
    // removes it.
    ~PanelFolder() { EXPECT_EQ(chdir(previous.c_str()), 0); }

private:
    TempDir dir;
    std::string previous;
};

// Design units (1920 x 1080) to window pixels.
int px(float designX) { return static_cast<int>(designX * application.width / 1920.0f); }
// Design rows count from the bottom, as the title band 920–1010 lying above the body bands shows.
int py(float designY) { return static_cast<int>(designY * application.height / 1080.0f); }

// Red text pixels in a band of design rows.
int redPixels(float designY0, float designY1) {
    // A pixel counts as text when its red exceeds its green by more than 60; the grey background
    // (128, 128) and the darkened box (32, 32) never pass that test.
    const int y0 = py(designY0), h = py(designY1) - y0;
    int count = 0;
    for (const Rgba& p : readPixels(0, y0, application.width, h))
        count += p.r > p.g + 60;
    return count;
}

// Resets GL state and fills the window with 0.5 grey, which reads back as 128 in each channel: the
// baseline the blend checks compare against.
void clearGrey() {
    resetGlState();
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

} // namespace

TEST(AboutPanel, DrawsBoxTitleAndBodyLines) {
    PanelFolder folder("THE VELMORA DISK\nMusic by many\nThanks");
    AboutPanel panel;
    // The font and all three lines must have loaded, or the pixel checks below would fail for an
    // unrelated reason.
    ASSERT_NE(panel.font->font, nullptr);
    ASSERT_EQ(panel.lines.size(), 3u);
    panel.alpha = 1.0f;
    clearGrey();
    panel.draw();

    // Design point (20, 20) lies outside the box and keeps the grey; (60, 60) lies inside it,
    // where black at alpha 0.75 over 128 gives 128 × 0.25 = 32.
    const Rgba outside = readPixel(px(20), py(20));
    const Rgba box = readPixel(px(60), py(60));
    EXPECT_NEAR(outside.r, 128, 2);
    EXPECT_NEAR(box.r, 32, 3) << "black at three quarters over grey";
    EXPECT_GT(redPixels(920, 1010), 200) << "title";
    EXPECT_GT(redPixels(850, 905), 100) << "first body line, baseline 871";
    EXPECT_GT(redPixels(785, 840), 100) << "second body line, baseline 806";
    // Design rows 100 to 770 stay free of red, since only two body lines follow the title.
    EXPECT_EQ(redPixels(100, 770), 0);

    // The panel leaves the matrices as it found them.
    float m[16];
    // Elements 12 and 13 are the modelview's x and y translation and element 0 is the projection's
    // x scale; after resetGlState they are 0, 0 and 1, so a transform left behind by draw would
    // change them.
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[12], 0.0f);
    EXPECT_EQ(m[13], 0.0f);
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    EXPECT_EQ(m[0], 1.0f);
}

TEST(AboutPanel, ALongAboutFileDrawsWhatTheScreenShowsAndNoMore) {
    // A megabyte of credits: every frame drawing all of it took seconds. What shows is
    // the same as with a screenful and a few more lines.
    std::string text = "THE VELMORA DISK";
    for (int i = 1; i <= 40000; ++i)
        text += "\nCredit line " + std::to_string(i) + " for the long list";
    std::vector<Rgba> full, screenful;
    size_t drawn = 0;
    {
        PanelFolder folder(text);
        AboutPanel panel;
        ASSERT_EQ(panel.lines.size(), 40001u);
        panel.alpha = 1.0f;
        clearGrey();
        panel.draw();
        // Read while the panel still exists; fewer than 25 body lines may be drawn out of 40000.
        drawn = panel.bodyLinesShown();
        full = readPixels(0, 0, application.width, application.height);
        EXPECT_GT(redPixels(5, 60), 50) << "the lines reach the bottom edge";
    }
    EXPECT_LT(drawn, 25u);
    {
        PanelFolder folder(text.substr(0, text.find("\nCredit line 30 ")));
        AboutPanel panel;
        ASSERT_EQ(panel.lines.size(), 30u);
        panel.alpha = 1.0f;
        clearGrey();
        panel.draw();
        screenful = readPixels(0, 0, application.width, application.height);
    }
    int largest = 0;
    // With tolerance 0 the frame from the long file must match the 30-line frame pixel for pixel,
    // so every line it skipped was off screen.
    EXPECT_EQ(differingPixels(full, screenful, 0, largest), 0);
}

TEST(AboutPanel, TitleOnlyPanelDrawsNoBodyLines) {
    PanelFolder folder("JUST THE TITLE");
    AboutPanel panel;
    panel.alpha = 1.0f;
    clearGrey();
    panel.draw();
    EXPECT_GT(redPixels(920, 1010), 200);
    // Body lines would start below design row 910; a title-only file leaves that band free of red.
    EXPECT_EQ(redPixels(100, 910), 0);
}

TEST(AboutPanel, NothingIsDrawnWithoutAlphaOrLines) {
    PanelFolder folder("TITLE\nbody");
    AboutPanel panel;
    // Round 0 closes the panel with alpha 0, and round 1 opens it but empties lines; either way
    // every pixel must keep the 128 grey in red and green.
    for (int round = 0; round < 2; ++round) {
        if (round == 0) {
            panel.alpha = 0.0f; // closed
        } else {
            panel.alpha = 1.0f;
            panel.lines.clear(); // no lines: nothing to read, nothing drawn
        }
        clearGrey();
        panel.draw();
        int changed = 0;
        for (const Rgba& p : readPixels(0, 0, application.width, application.height))
            changed += p.r != 128 || p.g != 128;
        EXPECT_EQ(changed, 0) << "round " << round;
    }
}

TEST(AboutPanel, HalfFadedPanelIsDimmerAndReloadedFontStillDraws) {
    PanelFolder folder("TITLE");
    AboutPanel panel;
    panel.alpha = 0.5f;
    clearGrey();
    panel.draw();
    // At alpha 0.5 the box's 0.75 becomes 0.375, so the grey reads 128 × 0.625 = 80.
    EXPECT_NEAR(readPixel(px(60), py(60)).r, 80, 3) << "black at 0.375 over grey";

    // reloadFont replaces font with one of face size 50 that still draws the title.
    panel.reloadFont();
    ASSERT_NE(panel.font, nullptr);
    EXPECT_NE(panel.font->font, nullptr);
    EXPECT_EQ(panel.font->faceSize, 50);
    panel.alpha = 1.0f;
    clearGrey();
    panel.draw();
    EXPECT_GT(redPixels(920, 1010), 100);
}
