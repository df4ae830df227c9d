/*
 * Checks the text helpers. toUtf8 keeps bytes that already form valid UTF-8 and otherwise reads
 * them as Latin-1; decodeUtf8 and encodeUtf8 convert between bytes and code points, and toLatin1
 * maps back. cutToCharacters and countCharacters measure in characters rather than bytes,
 * splitLines breaks text into lines of limited length, and readTextFile reads a file and converts
 * it. Most cases are tables run in loops, and each failure reports its label.
 */
#include "render/TextEncoding.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// The same two words in UTF-8 and in Latin-1: each accented letter takes two bytes in the first
// and one in the second.
const std::string dejaVuUtf8 = "D\xC3\xA9j\xC3\xA0 vu";
const std::string dejaVuLatin1 = "D\xE9j\xE0 vu";

} // namespace

TEST(TextEncoding, FileBytesBecomeUtf8) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {"ascii stays", "plain text\n", "plain text\n"},
        {"valid utf-8 stays", dejaVuUtf8, dejaVuUtf8},
        {"latin-1 is converted", dejaVuLatin1, dejaVuUtf8},
        {"lone continuation byte means latin-1", "a\x80z", "a\xC2\x80z"},
        {"overlong form is not utf-8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"surrogate is not utf-8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
        {"truncated sequence at the end", "ok\xE2\x82", "ok\xC3\xA2\xC2\x82"},
        {"four-byte sequence stays", "\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
        {"empty", "", ""},
    };
    // In the rejected cases every non-ASCII byte becomes its two-byte form. In the overlong case
    // 0xC0 becomes C3 80 and 0xAF becomes C2 AF, while the ASCII "ok" before the truncated
    // sequence stays as it is.
    for (const Case& c : cases)
        EXPECT_EQ(toUtf8(c.bytes), c.utf8) << c.what;
}

TEST(TextEncoding, CodePointsAndLatin1) {
    EXPECT_EQ(decodeUtf8(dejaVuUtf8), (std::vector<uint32_t>{'D', 0xE9, 'j', 0xE0, ' ', 'v', 'u'}));
    // A stray byte counts as the Latin-1 character it would be.
    EXPECT_EQ(decodeUtf8("x\xFFy"), (std::vector<uint32_t>{'x', 0xFF, 'y'}));
    EXPECT_EQ(toLatin1(dejaVuUtf8), dejaVuLatin1);
    // Outside Latin-1 (euro sign, a note) shows as a blank.
    EXPECT_EQ(toLatin1("5\xE2\x82\xAC \xF0\x9F\x8E\xB5!"), "5   !");
    // Round trips through one-, two-, three- and four-byte encodings.
    for (uint32_t c : {0x41u, 0xE5u, 0x20ACu, 0x1F3B5u})
        EXPECT_EQ(decodeUtf8(encodeUtf8(c)), std::vector<uint32_t>{c});
    // Latin-1 text converts back to the UTF-8 it came from.
    EXPECT_EQ(latin1ToUtf8(toLatin1("\xC3\xA5")), "\xC3\xA5");
}

TEST(TextEncoding, CutToCharactersNeverSplitsOne) {
    struct Case {
        std::string text;
        size_t most;
        std::string cut;
    };
    const Case cases[] = {
        {"abcdef", 3, "abc"},
        {"ab", 3, "ab"},
        {"", 3, ""},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},         // two-byte characters stay whole
        {"a\xF0\x9F\x8E\xB5" "b", 2, "a\xF0\x9F\x8E\xB5"},              // as does a four-byte one
        {"\xFF\xFEx", 2, "\xFF\xFE"},                                // stray bytes count one each
        {"abc", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cutToCharacters(c.text, c.most), c.cut) << c.text << " " << c.most;
        // The cut keeps min(most, characters) characters whatever their byte lengths. For "a", a
        // four-byte character and "b" with most 2, five bytes remain and they count as 2.
        EXPECT_EQ(countCharacters(cutToCharacters(c.text, c.most)), std::min(c.most, countCharacters(c.text)));
    }
}

TEST(TextEncoding, ReadTextFileConvertsAndReportsMissingFiles) {
    TempDir dir;
    writeFile(dir.file("utf8.txt"), dejaVuUtf8);
    writeFile(dir.file("latin1.txt"), dejaVuLatin1);
    bool ok = false;
    EXPECT_EQ(readTextFile(dir.file("utf8.txt"), ok), dejaVuUtf8);
    EXPECT_TRUE(ok);
    EXPECT_EQ(readTextFile(dir.file("latin1.txt"), ok), dejaVuUtf8);
    EXPECT_TRUE(ok);
    EXPECT_EQ(readTextFile(dir.file("missing.txt"), ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(readTextFile(dir.path(), ok), ""); // a folder is not a text file
    EXPECT_FALSE(ok);
    // Files of zeros beyond the limit, which take no room on the disk, are not read.
    for (size_t size : {largestTextFile + 1, size_t(4) << 30}) {
        // resize_file pads with zeros, so even the 4 GiB size (4 << 30 bytes) costs no disk space;
        // ok turning false shows that any size above largestTextFile fails, however large.
        std::filesystem::resize_file(dir.file("utf8.txt"), size);
        EXPECT_EQ(readTextFile(dir.file("utf8.txt"), ok), "") << size;
        EXPECT_FALSE(ok) << size;
    }
}

TEST(TextEncoding, SplitLines) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* what;
        std::string text;
        Lines lines;
    } cases[] = {
        {"empty text has no lines", "", {}},
        {"one line without newline", "title", {"title"}},
        {"trailing newline gives an empty last line", "title\nbody\n", {"title", "body", ""}},
        {"empty lines kept", "\n\n", {"", "", ""}},
        {"carriage returns of windows files dropped", "a\r\nb\r\n", {"a", "b", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitLines(c.text), c.lines) << c.what;

    // Long lines continue as further lines, counted in characters, never splitting one.
    EXPECT_EQ(splitLines("abcdefg\nxy", 3), (Lines{"abc", "def", "g", "xy"}));
    // A line of exactly the limit ends where its newline ends it, with no empty continuation piece
    // before the empty last line.
    EXPECT_EQ(splitLines("abc\n", 3), (Lines{"abc", ""}));
    // The limit counts characters: two two-byte characters fill a line of 2, and the third
    // continues on the next line.
    EXPECT_EQ(splitLines("\xC3\xA5\xC3\xA5\xC3\xA5", 2), (Lines{"\xC3\xA5\xC3\xA5", "\xC3\xA5"}));
    // Without a limit argument, lines are cut at 1023 characters: 2500 = 1023 + 1023 + 454.
    const Lines longLine = splitLines(std::string(2500, 'x'));
    ASSERT_EQ(longLine.size(), 3u);
    EXPECT_EQ(longLine[0].size(), 1023u);
    EXPECT_EQ(longLine[1].size(), 1023u);
    EXPECT_EQ(longLine[2].size(), 454u);
}
