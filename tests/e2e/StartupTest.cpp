// The program started as a user starts it, in a working folder of its own under a
// private X server: window, log, keys, closing.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Starts the program under a private X server, in a fresh temporary working folder, with SDL's
// dummy audio driver, and then checks it from outside. The window's size and title are read
// through xdotool, and log.html and stdout.txt are read as files. SetUp starts Xvfb, so every
// test's launch runs against a live display. Each test ends by closing the window, waiting for the
// exit and expecting status 0.
struct ProgramTest : testing::Test {
    XvfbSession xvfb;
    TempDir dir;
    ProgramRun program;

    void SetUp() override { ASSERT_TRUE(xvfb.start()); }

    // An ASSERT inside this void helper returns only from launch, not from the test that called
    // it; when no window appears, stdout.txt is printed to show why.
    void launch(const std::vector<std::string>& args) {
        ASSERT_TRUE(program.start(dir.path(), args, {"SDL_AUDIODRIVER=dummy"}));
        ASSERT_FALSE(program.waitForWindow().empty()) << readFile(dir.file("stdout.txt"));
    }

    // Width and height of the program's window as the X server has it.
    std::pair<int, int> windowSize() {
        std::string out;
        // With --shell, xdotool prints lines such as WIDTH=1280 and HEIGHT=720, which the two
        // searches below pick out.
        runCommand("xdotool getwindowgeometry --shell " + program.window, &out);
        std::smatch w, h;
        std::regex_search(out, w, std::regex("WIDTH=(\\d+)"));
        std::regex_search(out, h, std::regex("HEIGHT=(\\d+)"));
        // A field that is not found gives 0, so a failed xdotool call shows up as {0, 0} instead
        // of stoi throwing on an empty match.
        return {w.empty() ? 0 : std::stoi(w[1]), h.empty() ? 0 : std::stoi(h[1])};
    }

    std::string log() { return readFile(dir.file("log.html")); }
};

} // namespace

TEST_F(ProgramTest, StartsLogsKeysAndEndsCleanlyWhenTheWindowIsClosed) {
    launch({});
    // 1280 x 720 is the window the program opens when neither -w nor -h is given.
    EXPECT_EQ(windowSize(), (std::pair<int, int>{1280, 720}));
    std::string name;
    runCommand("xdotool getwindowname " + program.window, &name);
    // xdotool ends the name it prints with a newline, and runCommand keeps it.
    EXPECT_EQ(name, "The Velmora Volume 2\n");

    // The key is sent only after the start line is logged, so it reaches a program that is already
    // in its loop.
    ASSERT_TRUE(waitForText(dir.file("log.html"), " --- Application started ---"));
    program.key("a");
    EXPECT_TRUE(waitForText(dir.file("log.html"), "key 'a' pressed.<br>"));

    program.closeWindow();
    ASSERT_TRUE(program.waitForExit(programExitWait));
    EXPECT_EQ(program.exitStatus(), 0);

    std::string text = log();
    // The header and the window's report, in order. (A regex over the whole file would
    // recurse once per character of the long extensions line.)
    std::regex started("^<html>\n<head>\n<title>LOG</title>\n</head>\n<body>\n"
                       "<font color=#000000> Application: RZ_Engine</font><br>\n"
                       "<br>LOG STARTED - [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n"
                       "<br><hr>\n<br>\nScreen BPP: 32\n<br><br>Vendor     : ");
    // Only the first 300 characters are searched; the match stops just before the vendor's name,
    // which differs from one driver to another.
    EXPECT_TRUE(std::regex_search(text.substr(0, 300), started)) << text.substr(0, 300);
    // at moves past each part that is found, so the parts must appear in the listed order; a
    // missing part leaves at where it was, so the parts after it are still looked for.
    size_t at = 0;
    for (const char* part : {"<br>Renderer   : ", "\n<br>Version    : ", "\n<br>Extensions : ",
                             "\n<br><br>RESOLUTION: requested 1280x720, got 1280x720<br>"
                             "SDL_GL_RED_SIZE: requested 8, got 8\n<br>SDL_GL_GREEN_SIZE: requested 8, got 8\n<br>"
                             "SDL_GL_BLUE_SIZE: requested 8, got 8\n<br>SDL_GL_DEPTH_SIZE: requested 24, got 24\n<br>"
                             "SDL_GL_DOUBLEBUFFER: requested 1, got 1\n<br>SDL_GL_STENCIL_SIZE: requested 8, got 8\n<br><br>"
                             "Title set to: The Velmora Volume 2<br> --- Application started ---<br>"}) {
        size_t found = text.find(part, at);
        EXPECT_NE(found, std::string::npos) << part;
        if (found != std::string::npos)
            at = found + std::strlen(part);
    }
    EXPECT_NE(text.find("Application terminating...<br>"), std::string::npos);
    std::regex tail("Application terminating\\.\\.\\.<br>[\\s\\S]*<br><hr>\n<font color=#000000><br>LOG ENDED - "
                    "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n<br>\n</body>\n</html>$");
    // The tail regex is anchored with $ at the closing html tag, so it runs over the last 400
    // characters only; [\s\S] lets it cross the lines between the terminating message and LOG
    // ENDED.
    std::string end = text.substr(text.size() > 400 ? text.size() - 400 : 0);
    EXPECT_TRUE(std::regex_search(end, tail)) << end;

    std::string out = readFile(dir.file("stdout.txt"));
    // On standard output the title line and the start line are joined by a space, where the log
    // has a <br>.
    EXPECT_NE(out.find("Title set to: The Velmora Volume 2 --- Application started ---"), std::string::npos);
}

TEST_F(ProgramTest, WidthOptionSetsTheWindowWidth) {
    // -w changes only the width; the height stays at its default of 720.
    launch({"-w", "1024"});
    EXPECT_EQ(windowSize(), (std::pair<int, int>{1024, 720}));
    EXPECT_TRUE(waitForText(dir.file("log.html"), "RESOLUTION: requested 1024x720, got 1024x720"));
    program.closeWindow();
    ASSERT_TRUE(program.waitForExit(programExitWait));
    EXPECT_EQ(program.exitStatus(), 0);
}

TEST_F(ProgramTest, FullscreenTakesTheDisplaysSizeUnlessBothSizesAreGiven) {
    // With only -w given, full screen ignores it and takes the test display's 1920 x 1080.
    launch({"-fullscreen", "-w", "1024"});
    EXPECT_EQ(windowSize(), (std::pair<int, int>{1920, 1080}));
    program.closeWindow();
    ASSERT_TRUE(program.waitForExit(programExitWait));
    EXPECT_EQ(program.exitStatus(), 0);

    // A second run in the same folder, started after the first has exited; with both -w and -h
    // given, that size is used even in full screen.
    ProgramRun second;
    ASSERT_TRUE(second.start(dir.path(), {"-fullscreen", "-w", "1024", "-h", "768"}, {"SDL_AUDIODRIVER=dummy"}));
    ASSERT_FALSE(second.waitForWindow().empty());
    std::string out;
    runCommand("xdotool getwindowgeometry --shell " + second.window, &out);
    EXPECT_NE(out.find("WIDTH=1024"), std::string::npos) << out;
    EXPECT_NE(out.find("HEIGHT=768"), std::string::npos) << out;
    second.closeWindow();
    ASSERT_TRUE(second.waitForExit(programExitWait));
    EXPECT_EQ(second.exitStatus(), 0);
}

TEST_F(ProgramTest, RunsWithStandardOutputOnlyWhenTheLogCannotBeCreated) {
    // A directory at log.html's path keeps the log file from being created, so the program must
    // fall back to standard output.
    makeDirs(dir.file("log.html")); // a folder where the log file would go
    launch({});
    ASSERT_TRUE(waitForText(dir.file("stdout.txt"), " --- Application started ---"));
    program.key("b");
    // On standard output the key line carries no <br> markup.
    EXPECT_TRUE(waitForText(dir.file("stdout.txt"), "key 'b' pressed."));
    program.closeWindow();
    ASSERT_TRUE(program.waitForExit(programExitWait));
    EXPECT_EQ(program.exitStatus(), 0);
    EXPECT_NE(readFile(dir.file("stdout.txt")).find("Application terminating..."), std::string::npos);
}
