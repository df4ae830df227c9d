/*
 * Exercises AboutPanel without GL: its fade timing, the lines it reads from an about file, and
 * what it logs and falls back to when files are missing. panelFrom writes about.txt into a TempDir
 * and constructs the panel from that path; no font file is placed there. startFadeIn or
 * startFadeOut starts a fade, and then update moves alpha by the elapsed milliseconds over one
 * second. At either end the fade clamps, sets shown accordingly and clears its fading flag.
 */
#include "render/AboutPanel.h"

#include "render/TextFont.h"

#include "engine/HtmlLog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Returns a heap panel that the caller deletes; writing to the same path again replaces the
// contents for the next case.
AboutPanel* panelFrom(const TempDir& dir, const std::string& contents) {
    writeFile(dir.file("about.txt"), contents);
    return new AboutPanel(dir.file("about.txt"));
}

} // namespace

TEST(AboutPanel, FadesInAndOutInOneSecond) {
    TempDir dir;
    AboutPanel* panel = panelFrom(dir, "ABOUT");
    EXPECT_EQ(panel->alpha, 0.0f);
    EXPECT_FALSE(panel->shown || panel->fadingIn || panel->fadingOut);

    // Without a started fade, update leaves alpha at 0.
    panel->update(16);
    EXPECT_EQ(panel->alpha, 0.0f) << "nothing moves without a fade";

    panel->startFadeIn();
    // 62 frames of 16 ms make 992 ms, short of the full second, so alpha is still below 1 and
    // shown stays false.
    for (int i = 0; i < 62; ++i)
        panel->update(16);
    EXPECT_FALSE(panel->shown);
    EXPECT_LT(panel->alpha, 1.0f);
    panel->update(16); // the 63rd frame: 1008 ms
    EXPECT_EQ(panel->alpha, 1.0f);
    EXPECT_TRUE(panel->shown);
    EXPECT_FALSE(panel->fadingIn);

    panel->startFadeOut();
    for (int i = 0; i < 62; ++i)
        panel->update(16);
    EXPECT_TRUE(panel->shown) << "still open until fully faded";
    EXPECT_GT(panel->alpha, 0.0f);
    panel->update(16);
    EXPECT_EQ(panel->alpha, 0.0f);
    EXPECT_FALSE(panel->shown);
    EXPECT_FALSE(panel->fadingOut);
    delete panel;
}

TEST(AboutPanel, ReversedFadeContinuesFromCurrentAlpha) {
    TempDir dir;
    AboutPanel* panel = panelFrom(dir, "ABOUT");
    panel->startFadeIn();
    // Alpha moves by 1/1000 per millisecond in either direction: 400 ms in gives 0.4, 100 ms out
    // takes it to 0.3, and 200 ms in again reaches 0.5.
    panel->update(400);
    EXPECT_FLOAT_EQ(panel->alpha, 0.4f);
    panel->startFadeOut();
    EXPECT_FALSE(panel->fadingIn);
    EXPECT_TRUE(panel->fadingOut);
    panel->update(100);
    EXPECT_FLOAT_EQ(panel->alpha, 0.3f);
    panel->startFadeIn();
    panel->update(200);
    EXPECT_FLOAT_EQ(panel->alpha, 0.5f);
    panel->update(5000); // one long frame clamps
    EXPECT_EQ(panel->alpha, 1.0f);
    EXPECT_TRUE(panel->shown);
    delete panel;
}

TEST(AboutPanel, LinesComeFromTheAboutFile) {
    using Lines = std::vector<std::string>;
    // Lines are split at each newline and capped at 1023 bytes, so 1030 x's become 1023 and then
    // 7. An empty file yields the single line ABOUT. The Latin-1 bytes E9 and E0 become the
    // two-byte UTF-8 sequences C3 A9 and C3 A0.
    struct Case {
        const char* what;
        std::string contents;
        Lines lines;
    } cases[] = {
        {"title and body", "THE DISK\nmusic by\nus", {"THE DISK", "music by", "us"}},
        {"trailing newline gives an empty last line", "THE DISK\nbody\n", {"THE DISK", "body", ""}},
        {"empty file keeps a title", "", {"ABOUT"}},
        {"latin-1 file arrives as utf-8", "D\xE9j\xE0 vu", {"D\xC3\xA9j\xC3\xA0 vu"}},
        {"long line split", "T\n" + std::string(1030, 'x'), {"T", std::string(1023, 'x'), "xxxxxxx"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        AboutPanel* panel = panelFrom(dir, c.contents);
        EXPECT_EQ(panel->lines, c.lines) << c.what;
        delete panel;
    }
}

TEST(AboutPanel, MissingFilesAreLoggedAndReplaced) {
    TempDir dir;
    logOpen(dir.file("log.html"), "t", "", "t");
    // Two entries are expected: one for the font, which this folder lacks, and one for the about
    // file.
    const int before = logEntryCount();
    AboutPanel panel(dir.file("nothing.txt"));
    EXPECT_EQ(panel.lines, std::vector<std::string>{"ABOUT"});
    EXPECT_EQ(panel.font->font, nullptr) << "no data/HEMIHEAD.ttf here";
    EXPECT_EQ(logEntryCount(), before + 2);
    logClose();
    const std::string log = readFile(dir.file("log.html"));
    EXPECT_NE(log.find("Error loading font: data/HEMIHEAD.ttf"), std::string::npos);
    EXPECT_NE(log.find("Error loading about file: " + dir.file("nothing.txt")), std::string::npos);

    // destroy drops both the font and the lines; fading and drawing afterwards must still cope
    // with both gone.
    panel.destroy();
    EXPECT_EQ(panel.font, nullptr);
    EXPECT_TRUE(panel.lines.empty());
    panel.startFadeIn();
    panel.update(500);
    panel.draw(); // no lines, no font: draws nothing and touches no GL state
}
