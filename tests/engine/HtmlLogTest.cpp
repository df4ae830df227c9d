/*
 * Tests the HTML log through its free functions. logOpen writes a header and logClose writes a
 * footer. logEntry adds numbered, coloured, escaped lines by level, and logFormatted sends
 * printf-style text to standard output raw and to the file escaped. The tests also cover how
 * logOpen refuses any path it must not write through, saying why once on standard error, and how
 * entry numbering holds under concurrent writers. formatLogText is tested directly through a
 * variadic wrapper.
 */
#include "engine/HtmlLog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testing_support::countOf;
using testing_support::readFile;
using testing_support::TempDir;

namespace {

// formatLogText takes a va_list, so this wrapper turns the test's variadic arguments into one and
// releases it after formatting.
std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = formatLogText(fmt, args);
    va_end(args);
    return text;
}

// Opens a fresh log in a temporary folder; closes it when the test ends.
struct OpenLog {
    TempDir dir;
    std::string path = dir.file("log.html");
    OpenLog() { logOpen(path, "LOG", "", "RZ_Engine"); }
    ~OpenLog() { logClose(); }
    std::string body() {
        std::string all = readFile(path);
        // The header ends with this 14-character marker, so the body starts right after it.
        // Without the marker the whole file is returned, and regex matches against it fail
        // visibly.
        size_t start = all.find("<br><hr>\n<br>\n");
        return start == std::string::npos ? all : all.substr(start + 14);
    }
};

// Each levelled entry carries a date, a time with milliseconds after a comma, and a trailing
// space.
const char* timestampPattern = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} )";

} // namespace

TEST(HtmlLog, FormatterConversions) {
    EXPECT_EQ(format("Window resized to: (%d, %d)", 800, 600), "Window resized to: (800, 600)");
    EXPECT_EQ(format("100%% sure"), "100% sure");
    EXPECT_EQ(format("%c%c", 'o', 'k'), "ok");
    EXPECT_EQ(format("%d|%d", -42, 0), "-42|0");
    // These results match printf's %g: six significant digits with trailing zeros dropped, so
    // 3.14159265 gives 3.14159 and 1100.0 gives 1100.
    EXPECT_EQ(format("%f %f %f", 0.5, 1100.0, 3.14159265), "0.5 1100 3.14159");
    EXPECT_EQ(format("%s-%s", "a", ""), "a-");
    EXPECT_EQ(format(""), "");
    // Unknown letters stand for themselves and leave the argument for the next conversion.
    EXPECT_EQ(format("%x%d", 7), "x7");
    // Widths are not supported: "%02d" gives "02d" and consumes nothing.
    EXPECT_EQ(format("%02d|%d", 5), "02d|5");
    // A lone '%' at the end reads nothing past the format.
    EXPECT_EQ(format("end %"), "end ");
    // Small magnitudes switch to exponent form with a two-digit exponent, as %g does.
    EXPECT_EQ(format("%f", 1e-7), "1e-07");
}

TEST(HtmlLog, HeaderAndFooterBytes) {
    TempDir dir;
    std::string path = dir.file("log.html");
    logOpen(path, "LOG", "", "RZ_Engine");
    logClose();
    std::string all = readFile(path);
    // The start and end stamps follow the asctime layout, for example "Mon Jan  5 12:00:00 2024",
    // where a single-digit day is padded with a space. The empty title-image argument adds no img
    // tag.
    std::regex layout(
        "<html>\n<head>\n<title>LOG</title>\n</head>\n<body>\n"
        "<font color=#000000> Application: RZ_Engine</font><br>\n"
        "<br>LOG STARTED - [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d{2}:\\d{2}:\\d{2} \\d{4}\n<br><hr>\n<br>\n"
        "<br><hr>\n<font color=#000000><br>LOG ENDED - [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d{2}:\\d{2}:\\d{2} "
        "\\d{4}\n<br>\n</body>\n</html>");
    EXPECT_TRUE(std::regex_match(all, layout)) << all;

    // A second open of the same path rewrites it, and a non-empty image name adds an img tag
    // before the application line.
    logOpen(path, "Title", "logo.png", "App");
    logClose();
    EXPECT_NE(readFile(path).find("<title>Title</title>\n</head>\n<body>\n<img src='logo.png'><br><br>\n"
                                  "<font color=#000000> Application: App</font><br>\n"),
              std::string::npos);
}

TEST(HtmlLog, LevelledEntriesAreNumberedColouredAndEscaped) {
    OpenLog log;
    logFormatted("formatted entries take no number");
    logEntry("first failure <b>&</b>", LogLevel::Error);
    logEntry("'track.ogg' successfully loaded!", LogLevel::Message);
    logEntry("ignored", static_cast<LogLevel>(7)); // writes nothing but takes number 2
    logEntry("summary", LogLevel::Application);
    EXPECT_EQ(logEntryCount(), 4);

    // The numbers run 0, 1, 3 because the unknown level consumed 2. An Error entry puts a break
    // and four non-breaking spaces before its escaped text and ends with an extra break.
    std::string expected = std::string("formatted entries take no number<br>") +
                           "<font color=#FF0000>#0, " + timestampPattern +
                           ":  ERROR: <br>&nbsp;&nbsp;&nbsp;&nbsp;first failure &lt;b&gt;&amp;&lt;/b&gt;"
                           "</font><br/><br/>\n"
                           "<font color=#00AA00>#1, " +
                           timestampPattern +
                           ":  MESSAGE: 'track.ogg' successfully loaded!</font><br/>\n"
                           "<font color=#0000FF>#3, " +
                           timestampPattern + ":  APPLICATION: summary</font><br/>\n";
    EXPECT_TRUE(std::regex_match(log.body(), std::regex(expected))) << log.body();
}

TEST(HtmlLog, FormattedEntryGoesToStandardOutputUnescapedAndToTheFileEscaped) {
    OpenLog log;
    // Flushing first keeps earlier buffered output out of the captured text.
    fflush(stdout);
    testing::internal::CaptureStdout();
    logFormatted("Window resized to: (%d, %d)", 800, 600);
    logFormatted("");
    logFormatted("file <%s>\n", "a&b");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Window resized to: (800, 600)file <a&b>\n");
    // Each formatted entry ends with "<br>" in the file, even the empty one, and a newline in the
    // text is kept before that "<br>".
    EXPECT_EQ(log.body(), "Window resized to: (800, 600)<br><br>file &lt;a&amp;b&gt;\n<br>");
}

TEST(HtmlLog, ClosedLogDropsLevelledEntriesAndKeepsStandardOutput) {
    // Closing here must be harmless even when no log is open, so the test starts from a known
    // closed state.
    logClose();
    EXPECT_FALSE(logIsOpen());
    int before = logEntryCount();
    logEntry("nobody hears this", LogLevel::Error);
    EXPECT_EQ(logEntryCount(), before);
    testing::internal::CaptureStdout();
    logFormatted("still %s", "printed");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "still printed");
}

TEST(HtmlLog, UnwritableFolderLeavesTheLogClosed) {
    // /proc takes no new files, not even from root; a folder made read-only stops
    // everyone else.
    std::vector<std::string> paths = {"/proc/log.html"};
    TempDir dir;
    // Folder permissions do not stop root, so under root only the /proc path is tried.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
        paths.push_back(dir.file("log.html"));
    }
    for (const std::string& path : paths) {
        logOpen(path, "LOG", "", "RZ_Engine");
        EXPECT_FALSE(logIsOpen()) << path;
        logEntry("nowhere to go", LogLevel::Error);
        logClose();
    }
    // The failed opens must not have left a file behind.
    EXPECT_NE(access("/proc/log.html", F_OK), 0);
}

TEST(HtmlLog, UncreatableFileLeavesTheLogClosed) {
    TempDir dir;
    testing_support::makeDirs(dir.file("log.html")); // a folder stands where the file would go
    // The second path fails because its folder does not exist, not because of anything in the way.
    for (std::string path : {dir.file("log.html"), std::string("/nonexistent-folder/log.html")}) {
        logOpen(path, "LOG", "", "RZ_Engine");
        EXPECT_FALSE(logIsOpen()) << path;
        logEntry("dropped", LogLevel::Error);
        logClose();
    }
}

// Whatever stands where log.html would go, the log never writes through it: a link, a
// file with another name, a pipe or a folder is left as it was, the log stays closed,
// and one line on standard error says why.
TEST(HtmlLog, NeverWritesThroughALinkAndSaysWhyOnStandardError) {
    struct Case {
        const char* what;
        std::function<void(const std::string& log, const std::string& target)> place;
        // The reason text is compared exactly, so any change to the message wording must change
        // these strings too.
        const char* reason; // on standard error, after "No log file: <path> "
    };
    const Case cases[] = {
        {"a symbolic link to a file",
         [](const std::string& log, const std::string& target) { ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0); },
         "is a symbolic link"},
        {"a dangling symbolic link",
         [](const std::string& log, const std::string& target) {
             // The link points at a name that does not exist, so any write through it would create
             // target.txt.new, which the last check forbids.
             ASSERT_EQ(symlink((target + ".new").c_str(), log.c_str()), 0);
         },
         "is a symbolic link"},
        {"a hard link to a file",
         [](const std::string& log, const std::string& target) { ASSERT_EQ(link(target.c_str(), log.c_str()), 0); },
         "has other names (hard links)"},
        {"a named pipe", [](const std::string& log, const std::string&) { ASSERT_EQ(mkfifo(log.c_str(), 0644), 0); },
         "is not a regular file"},
        {"a folder", [](const std::string& log, const std::string&) { ASSERT_EQ(mkdir(log.c_str(), 0755), 0); },
         "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string log = dir.file("log.html");
        const std::string target = dir.file("target.txt");
        testing_support::writeFile(target, "precious\n");
        c.place(log, target);
        testing::internal::CaptureStderr();
        logOpen(log, "LOG", "", "RZ_Engine");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(logIsOpen());
        logEntry("dropped", LogLevel::Error);
        logFormatted("formatted\n");
        logClose();
        // Exactly one line, naming the path and the reason, is expected, even after the entry and
        // the formatted text that follow.
        EXPECT_EQ(said, "No log file: " + log + " " + c.reason + "; the program runs without it.\n");
        // The link or pipe target must not have been truncated or appended to.
        EXPECT_EQ(readFile(target), "precious\n");
        EXPECT_FALSE(testing_support::fileExists(target + ".new"));
    }
}

TEST(HtmlLog, UncreatableLogSaysWhyOnStandardErrorOnce) {
    testing::internal::CaptureStderr();
    logOpen("/proc/log.html", "LOG", "", "RZ_Engine");
    logEntry("nowhere", LogLevel::Error);
    logClose();
    const std::string said = testing::internal::GetCapturedStderr();
    // rfind with position 0 tests that the text starts with the given prefix. The system's error
    // text follows the parenthesis.
    EXPECT_EQ(said.rfind("No log file: /proc/log.html cannot be created (", 0), 0u) << said;
    EXPECT_EQ(countOf(said, "\n"), 1) << said;
}

TEST(HtmlLog, AnExistingLogOfItsOwnIsEmptiedAndWritten) {
    TempDir dir;
    const std::string path = dir.file("log.html");
    // A regular file with a single name is treated as the log's own, and is truncated and written
    // without complaint.
    testing_support::writeFile(path, std::string(5000, 'x'));
    testing::internal::CaptureStderr();
    logOpen(path, "LOG", "", "RZ_Engine");
    logEntry("fresh", LogLevel::Message);
    logClose();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string text = readFile(path);
    EXPECT_EQ(text.rfind("<html>", 0), 0u);
    // No byte of the old content may survive, which shows the file was emptied and not only
    // overwritten at the start.
    EXPECT_EQ(text.find('x'), std::string::npos);
    EXPECT_NE(text.find("MESSAGE: fresh"), std::string::npos);
}

TEST(HtmlLog, ConcurrentWritersNeverInterleaveInsideAnEntry) {
    OpenLog log;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                logEntry("writer " + std::to_string(t) + " entry " + std::to_string(i), LogLevel::Message);
                logFormatted("plain %d %d\n", t, i);
            }
        });
    for (std::thread& w : writers)
        w.join();
    std::string body = log.body();
    // Only Message entries are matched. Their numbers must appear in file order, 0 upward with no
    // gaps, so numbering and writing must happen as one step per entry.
    std::regex entry("<font color=#00AA00>#(\\d+), [^<]*MESSAGE: writer \\d entry \\d+</font><br/>\n");
    int expectedNumber = 0;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), entry); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ(std::stoi((*it)[1]), expectedNumber);
        ++expectedNumber;
    }
    // Four writers with 200 entries each make 800 entries.
    EXPECT_EQ(expectedNumber, 800);
}
