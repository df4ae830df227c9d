// The one-line form of findings, and the names and texts the tool makes for a new disk.
#include "NewDisk.h"
#include "Report.h"
#include "Tags.h"
#include "TextCheck.h"

#include <gtest/gtest.h>

// printable keeps valid UTF-8 and escapes newline, CR and tab as \n, \r, \t. Any other control
// byte, C1 controls encoded as UTF-8, stray Latin-1 bytes and truncated sequences become lowercase
// \xNN.
TEST(Report, EveryFindingStaysOnOneLine) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"two\nlines\r\tand tab", "two\\nlines\\r\\tand tab"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},     // UTF-8 stays
        {"caf\xE9", "caf\\xe9"},                                    // not UTF-8: escaped
        {"\x1B[2J bell\x07", "\\x1b[2J bell\\x07"},                 // terminal commands
        {"\xC2\x9B" "c1", "\\xc2\\x9bc1"},                          // C1 control as UTF-8
        {"\xE2\x82", "\\xe2\\x82"},                                 // sequence cut short
    };
    for (const auto& c : cases)
        EXPECT_EQ(printable(c.in), c.out);
    // The file name passes through printable as well, so a newline in it cannot split the finding
    // across lines.
    Finding f;
    f.severity = Severity::Warning;
    f.file = "compilations/a\nb.ogg";
    f.line = 3;
    f.text = "what, and what to do";
    EXPECT_EQ(formatFinding(f), "warning compilations/a\\nb.ogg:3: what, and what to do");
}

// Minutes never roll into hours: 3725 seconds is 62 × 60 + 5, giving "62:05". The true flag adds
// one rounded tenth (53.86 becomes 53.9), and negative input clamps to "0:00".
TEST(Report, ClocksAndCounts) {
    EXPECT_EQ(clockOf(245), "4:05");
    EXPECT_EQ(clockOf(3725), "62:05");
    EXPECT_EQ(clockOf(53.86, true), "0:53.9");
    EXPECT_EQ(clockOf(-1), "0:00");
    EXPECT_EQ(countOf(1, "error", "errors"), "1 error");
    EXPECT_EQ(countOf(0, "error", "errors"), "0 errors");
}

// titleFromStem drops a leading track number and its separator, turns underscore runs into single
// spaces and reads Latin-1 bytes as UTF-8. A stem that is only digits, like "1999", stays whole.
TEST(NewDiskNames, TitlesAndArtistsFromFileNames) {
    const struct {
        const char* stem;
        const char* title;   // titleFromStem
        const char* artist;  // splitArtistTitle, "" when it finds none
        const char* split;
    } cases[] = {
        {"02-through-amber", "through-amber", "", ""},
        {"07. Small Hours", "Small Hours", "", ""},
        {"03 - Copper Circuit - Neon Tide", "Copper Circuit - Neon Tide", "Copper Circuit", "Neon Tide"},
        {"Synth Unit - Glass Harbour", "Synth Unit - Glass Harbour", "Synth Unit", "Glass Harbour"},
        {"1999", "1999", "", ""},
        {"my_song__final", "my song final", "", ""},
        {"Caf\xE9 - Nuit", "Caf\xC3\xA9 - Nuit", "Caf\xC3\xA9", "Nuit"}, // Latin-1 name
        {" - ", "-", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(titleFromStem(c.stem), c.title) << c.stem;
        std::string artist, title;
        // splitArtistTitle must return true exactly when an artist is expected; " - " alone splits
        // into nothing.
        EXPECT_EQ(splitArtistTitle(c.stem, artist, title), *c.artist != 0) << c.stem;
        if (*c.artist) {
            EXPECT_EQ(artist, c.artist);
            EXPECT_EQ(title, c.split);
        }
    }
}

// slugOf lowercases, folds accented Latin letters to ASCII and collapses other runs into single
// hyphens trimmed at both ends, so "../../etc" becomes "etc". It falls back to "x" when nothing is
// left.
TEST(NewDiskNames, FolderAndFileNamesAreAsciiWhateverTheText) {
    const struct {
        const char* text;
        const char* slug;
    } cases[] = {
        {"The Velmora Volume 2", "the-velmora-volume-2"},
        {"  Dusk & Dawn!  ", "dusk-dawn"},
        {"Caf\xC3\xA9 \xC3\x85sa", "cafe-asa"},
        {"Caf\xE9", "cafe"},               // Latin-1
        {"\xE6\xBC\xA2\xE5\xAD\x97", "x"}, // nothing Latin left: the fallback
        {"", "x"},
        {"../../etc", "etc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slugOf(c.text, "x"), c.slug) << c.text;
}

TEST(NewDiskNames, CatalogueEscapesTextsAndReadsBack) {
    NewDisk disk;
    disk.title = "Rock & <Roll>";
    disk.version = "1.0";
    disk.releaseDate = "2026-12-10";
    disk.path = "rock-roll";
    NewPart part;
    part.title = "A \"side\"";
    part.path = "01-a-side";
    NewTrack track;
    track.title = "Caf\xC3\xA9";
    track.artist = "Ann";
    track.fileName = "01-cafe.ogg";
    track.duration = 245;
    part.tracks.push_back(track);
    disk.parts.push_back(part);
    // The catalogue must escape &, < and >, and name the info file after the audio file's stem
    // with ".txt".
    const std::string xml = catalogueXml(disk);
    EXPECT_NE(xml.find("<title>Rock &amp; &lt;Roll&gt;</title>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<infofile>01-cafe.txt</infofile>"), std::string::npos) << xml;
    Report report;
    const CheckedCatalogue checked = checkCatalogueText(xml, "velmora2.xml", report);
    // The streamed message runs only when the check fails, so findings()[0] is read only when a
    // finding exists.
    EXPECT_TRUE(report.findings().empty()) << formatFinding(report.findings()[0]);
    ASSERT_EQ(checked.tracks.size(), 1u);
    EXPECT_EQ(checked.title, "Rock & <Roll>");
    EXPECT_EQ(checked.tracks[0].title, "Caf\xC3\xA9");
    EXPECT_EQ(checked.tracks[0].duration, 245u);
}
