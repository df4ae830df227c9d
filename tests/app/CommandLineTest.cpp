/*
 * Checks how a launch command line becomes a LaunchOptions: tokenizeCommandLine splits the text,
 * parseCommandLine reads the tokens, and joinArguments turns argv back into one line for that
 * parser. parseCommandLine takes a callback that reports the display size, and the tests pass a
 * fixed one so that fullscreen sizes can be predicted.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {

// Stands in as the display-size callback, so every fullscreen case whose size is not overridden
// expects exactly 2560 x 1440.
void display(int& width, int& height) {
    width = 2560;
    height = 1440;
}

} // namespace

TEST(CommandLine, TokensSplitAtRunsOfWhiteSpaceAndQuotesMeanNothing) {
    EXPECT_EQ(tokenizeCommandLine(""), std::vector<std::string>{});
    EXPECT_EQ(tokenizeCommandLine(" \t\r\n\v\f "), std::vector<std::string>{});
    EXPECT_EQ(tokenizeCommandLine("  -w\t1024\n -pause "), (std::vector<std::string>{"-w", "1024", "-pause"}));
    // Quotes are ordinary characters, so a quoted phrase splits at its inner space and each half
    // keeps its quote mark.
    EXPECT_EQ(tokenizeCommandLine("\"a b\" c"), (std::vector<std::string>{"\"a", "b\"", "c"}));
}

// Windowed defaults are 1280 x 720 and each positive width or height replaces its own half. In
// fullscreen the display size is kept unless both -w and -h are positive, so "-fullscreen -w 1024"
// stays 2560 x 1440. A token that cannot be a size leaves the default. The intro is on by default,
// and names match exactly and case-sensitively.
TEST(CommandLine, WindowSizeAndSwitches) {
    struct Case {
        const char* line;
        int width, height;
        bool fullscreen, vsync, intro, paused;
    };
    const Case cases[] = {
        {"", 1280, 720, false, false, true, false},
        {"-w 1024", 1024, 720, false, false, true, false},
        {"-width 1000 -height 500", 1000, 500, false, false, true, false},
        {"-fullscreen", 2560, 1440, true, false, true, false},
        {"-fullscreen -w 1024", 2560, 1440, true, false, true, false},
        {"-fullscreen -w 1024 -h 768", 1024, 768, true, false, true, false},
        {"-fullscreen -w 1024 -h 0", 2560, 1440, true, false, true, false},
        {"-w 0", 1280, 720, false, false, true, false},
        {"-w wide", 1280, 720, false, false, true, false},
        {"-w", 1280, 720, false, false, true, false},
        {"-h 600 -h 480", 1280, 480, false, false, true, false},
        {"-w -fullscreen", 2560, 1440, true, false, true, false},
        {"-w 800x600", 800, 720, false, false, true, false},   // atoi stops at the first non-digit
        {"-w  +640 -h -5", 640, 720, false, false, true, false}, // sign read, negative ignored
        {"-FULLSCREEN --w 1024 -Pause", 1280, 720, false, false, true, false},
        {"-vsync -play", 1280, 720, false, true, true, false},
        {"-pause -skipintro", 1280, 720, false, false, false, true},
    };
    for (const Case& c : cases) {
        // The text is parsed afresh for each case, so no option carries over from the case before.
        LaunchOptions o = parseCommandLine(c.line, display);
        EXPECT_EQ(o.width, c.width) << c.line;
        EXPECT_EQ(o.height, c.height) << c.line;
        EXPECT_EQ(o.fullscreen, c.fullscreen) << c.line;
        EXPECT_EQ(o.useVsync, c.vsync) << c.line;
        EXPECT_EQ(o.playIntro, c.intro) << c.line;
        EXPECT_EQ(o.startPaused, c.paused) << c.line;
    }
}

TEST(CommandLine, DisplaySizeIsAskedOnlyForFullScreen) {
    int asked = 0;
    auto counting = [&asked](int& w, int& h) {
        ++asked;
        w = 1920;
        h = 1080;
    };
    // Windowed arguments alone must never call the callback; a single -fullscreen calls it exactly
    // once.
    parseCommandLine("-w 1024 -h 768 -skipintro", counting);
    EXPECT_EQ(asked, 0);
    parseCommandLine("-fullscreen", counting);
    EXPECT_EQ(asked, 1);
}

TEST(CommandLine, ArgumentsAreJoinedWithSingleSpaces) {
    char program[] = "musicdisk", a[] = "-w", b[] = "1024", c[] = "-skipintro";
    char* argv[] = {program, a, b, c};
    EXPECT_EQ(joinArguments(4, argv), "-w 1024 -skipintro");
    // argv[0] is always dropped, so a program name with no arguments gives an empty string.
    EXPECT_EQ(joinArguments(1, argv), "");
}

TEST(CommandLine, FrameRateCapTakesAPositiveNumberAndIgnoresAnythingElse) {
    struct Case {
        const char* line;
        int frameRate; // 0: no cap
        bool vsync;
    };
    // Only values from 1 to 1000000 set a cap. Any other value for a later -fps resets the cap to
    // 0 rather than keeping the earlier one. A value token that is itself an option is still read
    // as that option, so "-fps -vsync" turns vsync on.
    const Case cases[] = {
        {"", 0, false},
        {"-fps 60", 60, false},
        {"-vsync -fps 30 -w 800", 30, true},
        {"-fps 144hz", 144, false},                // digits up to the first non-digit, as the sizes
        {"-fps 0", 0, false},
        {"-fps -30", 0, false},
        {"-fps sixty", 0, false},
        {"-fps", 0, false},                        // no value: nothing changes
        {"-fps -vsync", 0, true},                  // the value token is an option too
        {"-fps 60 -fps 30", 30, false},            // the last one wins
        {"-fps 60 -fps x", 0, false},              // even when it is no number
        {"-fps 1000000", 1000000, false},
        {"-fps 1000001", 0, false},                // faster than anything draws: no cap
        {"-fps 99999999999999999999", 0, false},   // would overflow an int
        {"-FPS 60 --fps 60 -fps=60", 0, false},    // matching is exact
    };
    for (const Case& c : cases) {
        LaunchOptions o = parseCommandLine(c.line, display);
        EXPECT_EQ(o.frameRate, c.frameRate) << c.line;
        EXPECT_EQ(o.useVsync, c.vsync) << c.line;
        // Checks that a -fps value is never taken as a height, so the default 720 stays.
        EXPECT_EQ(o.height, 720) << c.line; // the rate never reads as a size
    }
}
