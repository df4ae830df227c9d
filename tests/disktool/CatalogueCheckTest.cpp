// The catalogue check on catalogues with one fault each: every fault found once, on its
// line, and nothing else; and every catalogue the program's own reader rejects reported
// with an error.
#include "CatalogueCheck.h"
#include "app/Catalogue.h"
#include "app/XmlLookup.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace testing_support;

namespace {

// A small catalogue, one element a line (line numbers in comments), with each piece
// replaceable.
struct Pieces {
    // Each field is exactly one line, so a change that keeps its count of newlines leaves every
    // later line number as the trailing comments give it; a change that adds a line, as "second
    // title" does, moves everything after it down.
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";                // 1
    std::string root = "<compilation>\n";                                              // 2
    std::string title = "  <title>Disk</title>\n";                                      // 3
    std::string version = "  <version>1.0</version>\n";                                 // 4
    std::string date = "  <releasedate>2026</releasedate>\n";                           // 5
    std::string path = "  <path>disk</path>\n";                                         // 6
    std::string parts = "  <parts>\n";                                                  // 7
    std::string part1 = "    <part index=\"1\">\n";                                     // 8
    std::string partTitle = "      <title>One</title>\n";                               // 9
    std::string partPath = "      <path>one</path>\n";                                  // 10
    std::string tracks = "      <tracks>\n";                                            // 11
    std::string track1 = "        <track index=\"1\">\n";                               // 12
    std::string trackTitle = "          <title>First</title>\n";                        // 13
    std::string duration = "          <duration>245</duration>\n";                      // 14
    std::string filename = "          <filename>a.ogg</filename>\n";                    // 15
    std::string infofile = "          <infofile>a.txt</infofile>\n";                    // 16
    std::string artist = "          <artist><name>Ann</name></artist>\n";               // 17
    std::string track1End = "        </track>\n";                                       // 18
    std::string between = "";                                                          // 19 when set
    std::string track2 = "        <track index=\"2\"><title>Second</title><duration>60</duration>"
                         "<filename>b.ogg</filename><infofile>b.txt</infofile><artist><name>Bo</name></artist>"
                         "</track>\n";
    std::string tail = "      </tracks>\n    </part>\n";
    std::string part2 = "    <part index=\"2\"><title>Two</title><path>two</path><tracks>"
                        "<track index=\"1\"><title>Third</title><duration>30</duration><filename>c.ogg</filename>"
                        "<infofile>c.txt</infofile><artist><name>Cy</name></artist></track></tracks></part>\n";
    std::string end = "  </parts>\n</compilation>\n";

    // The pieces are joined in a fixed order; between always sits after the end of track 1 and
    // before track 2.
    std::string text() const {
        return head + root + title + version + date + path + parts + part1 + partTitle + partPath + tracks + track1 +
               trackTitle + duration + filename + infofile + artist + track1End + between + track2 + tail + part2 +
               end;
    }
};

// n elements, each inside the one before.
std::string nested(int n) {
    std::string open, close;
    for (int i = 0; i < n; ++i) {
        open += "<x>";
        close += "</x>";
    }
    // All the openings come before all the closings on one line: nested(2) is "<x><x></x></x>".
    // This adds n levels of depth without adding a line.
    return open + close;
}

// Used with a two-byte sequence: 200 copies are 400 bytes but 200 characters, which is the
// difference between the "as long as kept" and "one character longer" cases.
std::string repeated(const std::string& piece, int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += piece;
    return text;
}

// The phrase only has to appear somewhere in the finding's text, so it can be a short part of a
// long message.
struct Expected {
    Severity severity;
    int line;
    const char* phrase;
};

struct Case {
    const char* name;
    std::function<void(Pieces&)> change;
    // The expected findings are listed in line order, because the findings found are sorted by
    // line before the two lists are compared.
    std::vector<Expected> findings;
};

// Writes the text under the catalogue's name into a fresh folder and reads it with the program's
// own reader. Only an XmlError counts as a rejection; any other exception leaves the function and
// fails the test.
bool readerRejects(const std::string& text) {
    TempDir dir;
    writeFile(dir.file("velmora2.xml"), text);
    try {
        readCompilation(dir.file("velmora2.xml"));
    } catch (const XmlError&) {
        return true;
    }
    return false;
}

} // namespace

TEST(CatalogueCheck, EachFaultIsFoundOnceOnItsLineAndNothingElse) {
    const Severity E = Severity::Error, W = Severity::Warning;
    // The first case, "sound", changes nothing and expects no findings. Each other case plants one
    // fault through a change to the default Pieces.
    const std::vector<Case> cases = {
        {"sound", [](Pieces&) {}, {}},
        {"comment among the tracks", [](Pieces& p) { p.between = "        <!-- the second track -->\n"; },
         {{E, 19, "a comment stands among the tracks"}}},
        {"text among the parts", [](Pieces& p) { p.part1 = "    stray\n" + p.part1; },
         {{E, 8, "the text \"stray\" stands among the parts"}}},
        {"comment before a value", [](Pieces& p) { p.trackTitle = "          <title><!-- tbd -->First</title>\n"; },
         {{E, 13, "a comment stands where the value of <title> is expected"}}},
        {"element in a value", [](Pieces& p) { p.version = "  <version><b>1</b></version>\n"; },
         {{E, 4, "the element <b> stands where the value of <version>"}}},
        {"empty title", [](Pieces& p) { p.trackTitle = "          <title></title>\n"; },
         {{E, 13, "<title> is empty"}}},
        {"missing filename", [](Pieces& p) { p.filename = "\n"; }, {{E, 12, "<track> has no <filename>"}}},
        {"misspelt filename",
         [](Pieces& p) { p.filename = "          <filname>a.ogg</filname>\n"; },
         {{E, 12, "has no <filename>"}, {W, 15, "does not read <filname>"}}},
        {"missing artist name", [](Pieces& p) { p.artist = "          <artist>Ann</artist>\n"; },
         {{E, 17, "<artist> has no <name>"}}},
        {"missing parts", [](Pieces& p) { p.parts = "  <sections>\n"; p.end = "  </sections>\n</compilation>\n"; },
         {{E, 2, "<compilation> has no <parts>"}, {W, 7, "does not read <sections>"}}},
        {"index that is no number", [](Pieces& p) { p.track1 = "        <track index=\"one\">\n"; },
         {{E, 12, "the track index \"one\" is not a number"}}},
        {"index with more after the number", [](Pieces& p) { p.track1 = "        <track index=\"1b\">\n"; },
         {{W, 12, "the track index \"1b\" is read as 1"}}},
        {"index missing", [](Pieces& p) { p.part1 = "    <part>\n"; }, {{E, 8, "has no index attribute"}}},
        {"part index twice", [](Pieces& p) { p.part1 = "    <part index=\"2\">\n"; },
         {{E, 22, "part index 2 is also the index of the part on line 8"}}},
        {"track index twice", [](Pieces& p) { p.track1 = "        <track index=\"2\">\n"; },
         {{E, 19, "both show as 102 in the track list"}}},
        {"negative duration", [](Pieces& p) { p.duration = "          <duration>-5</duration>\n"; },
         {{E, 14, "is not a whole number of seconds"}}},
        {"duration with a unit", [](Pieces& p) { p.duration = "          <duration>245 s</duration>\n"; },
         {{W, 14, "the duration \"245 s\" is read as 245"}}},
        {"duration as a time", [](Pieces& p) { p.duration = "          <duration>4:05</duration>\n"; },
         {{W, 14, "the duration \"4:05\" is read as 4"}}},
        {"second title", [](Pieces& p) { p.trackTitle += "          <title>Again</title>\n"; },
         {{W, 14, "a second <title> in <track> is ignored (the one on line 13 is read)"}}},
        {"not well-formed", [](Pieces& p) { p.partTitle = "      <title>One</titel>\n"; },
         {{E, 9, "not well-formed XML"}}},
        {"no compilation", [](Pieces& p) { p.root = "<disk>\n"; p.end = "  </parts>\n</disk>\n"; },
         {{E, 0, "no <compilation> element"}}},
        // The track is the fifth level: 27 more reach the deepest the program reads.
        {"nested as deep as read", [](Pieces& p) { p.trackTitle = "          <title>First</title>" + nested(27) + "\n"; },
         {{W, 13, "does not read <x>"}}},
        {"nested one level deeper",
         [](Pieces& p) { p.trackTitle = "          <title>First</title>" + nested(28) + "\n"; },
         {{E, 13, "Couldn't load velmora2.xml: its elements nest deeper than 32 levels (line 13)"}}},
        // Names are cut by characters, not bytes.
        {"title as long as kept", [](Pieces& p) { p.trackTitle = "          <title>" + repeated("\xC3\xA9", 200) + "</title>\n"; },
         {}},
        {"title one character longer",
         [](Pieces& p) { p.trackTitle = "          <title>" + repeated("\xC3\xA9", 201) + "</title>\n"; },
         {{E, 13, "the <title> has 201 characters: the music disk cuts it to its first 200"}}},
        {"artist longer than kept",
         [](Pieces& p) { p.artist = "          <artist><name>" + repeated("a", 300) + "</name></artist>\n"; },
         {{E, 17, "the artist's <name> has 300 characters"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pieces pieces;
        c.change(pieces);
        const std::string text = pieces.text();
        Report report;
        // The file name given here is the one every finding must carry, whatever the text came
        // from.
        const CheckedCatalogue checked = checkCatalogueText(text, "velmora2.xml", report);
        std::vector<Finding> found = report.findings();
        std::stable_sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) { return a.line < b.line; });
        std::string all;
        for (const Finding& f : found)
            all += formatFinding(f) + "\n";
        // ASSERT ends the test when the counts differ, so found[i] below is never read past its
        // end.
        ASSERT_EQ(found.size(), c.findings.size()) << all;
        for (size_t i = 0; i < c.findings.size(); ++i) {
            const Finding& f = found[i];
            EXPECT_EQ(f.severity, c.findings[i].severity) << all;
            EXPECT_EQ(f.line, c.findings[i].line) << all;
            EXPECT_NE(f.text.find(c.findings[i].phrase), std::string::npos) << all;
            EXPECT_EQ(f.file, "velmora2.xml");
        }
        // Whatever the program's reader rejects is an error here.
        if (readerRejects(text)) {
            EXPECT_GT(report.errorCount(), 0) << "the program rejects it, the check passes it";
        }
        // Also true of "title as long as kept". For such cases the parsed tracks are checked. The
        // folder joins the compilation and part paths with a slash after each ("disk/one/"), and
        // the third track comes from the second part.
        if (c.findings.empty()) {
            EXPECT_FALSE(readerRejects(text));
            ASSERT_EQ(checked.tracks.size(), 3u);
            EXPECT_EQ(checked.tracks[0].folder, "disk/one/");
            EXPECT_EQ(checked.tracks[0].filenameLine, 15);
            EXPECT_EQ(checked.tracks[0].durationLine, 14);
            EXPECT_EQ(checked.tracks[0].duration, 245u);
            EXPECT_EQ(checked.tracks[2].partIndex, 2);
            EXPECT_EQ(checked.tracks[2].artist, "Cy");
        }
    }
}

TEST(CatalogueCheck, TextsInAnEncodingTheProgramDoesNotReadAreNamed) {
    // The strings are built with explicit lengths because they hold NUL bytes, and a string made
    // from a plain char pointer would stop at the first one.
    const struct {
        std::string bytes;
        const char* phrase; // empty: readable
    } cases[] = {
        {std::string("\xFF\xFE<\0c\0", 6), "UTF-16"},
        {std::string("\xFE\xFF\0<\0c", 6), "UTF-16"},
        {std::string("\xFF\xFE\0\0<\0\0\0", 8), "UTF-32"},
        {std::string("<\0c\0o\0m\0p\0", 10), "every other byte is 0"},
        {std::string("<compilation>\0</compilation>", 28), "NUL bytes"},
        {"caf\xC3\xA9", ""},
        {"caf\xE9", ""},
        {"\xEF\xBB\xBFplain", ""},
    };
    for (const auto& c : cases) {
        const std::string problem = unreadableEncoding(c.bytes);
        // An empty phrase marks readable bytes; these include a two-byte sequence and a lone high
        // byte, and neither may be reported.
        if (*c.phrase) {
            EXPECT_NE(problem.find(c.phrase), std::string::npos) << problem;
        } else {
            EXPECT_EQ(problem, "");
        }
    }
    // The full check on the first case gives exactly one finding, telling how to save the file,
    // and no XML errors from trying to parse the bytes.
    Report report;
    checkCatalogueText(cases[0].bytes, "velmora2.xml", report);
    ASSERT_EQ(report.findings().size(), 1u);
    EXPECT_NE(report.findings()[0].text.find("save it as UTF-8"), std::string::npos);
}

// Each of the four texts (empty, only white space, a million printable bytes, and the same after a
// '<') must bring exactly one error under 300 characters and no tracks. So a finding never quotes
// the whole input.
TEST(CatalogueCheck, NothingOrAMillionBytesOfNonsenseGiveOneShortFinding) {
    std::string nonsense;
    uint32_t state = 2202;
    for (int i = 0; i < 1000000; ++i) {
        state = state * 1103515245u + 12345u;
        // ' ' is 32 and the remainder is 0 to 94, so every byte is from 32 to 126.
        nonsense += static_cast<char>(' ' + (state >> 16) % 95); // printable, no NUL
    }
    for (const std::string& text : {std::string(), std::string("   \n"), nonsense, "<" + nonsense}) {
        Report report;
        const CheckedCatalogue checked = checkCatalogueText(text, "velmora2.xml", report);
        ASSERT_EQ(report.findings().size(), 1u) << text.size();
        EXPECT_EQ(report.errorCount(), 1);
        EXPECT_LT(formatFinding(report.findings()[0]).size(), 300u) << formatFinding(report.findings()[0]);
        EXPECT_TRUE(checked.tracks.empty());
    }
}
