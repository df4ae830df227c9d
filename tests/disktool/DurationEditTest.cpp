// Durations found in the catalogue's own bytes and replaced there, every other byte
// kept: through comments, CDATA, quoted '>' in attributes, Windows and old Macintosh
// line ends and Latin-1 text.
#include "DurationEdit.h"

#include <gtest/gtest.h>

TEST(DurationEdit, FindsTheDurationsTheProgramReadsAndReplacesOnlyTheirDigits) {
    const std::string catalogue =
        "<?xml version=\"1.0\"?>\r\n"                                                   // 1
        "<!-- <compilation><parts><x><tracks><t><duration>1</duration> -->\r\n"        // 2
        "<compilation><title>Caf\xE9</title><path>p</path>\r\n"                         // 3
        "  <parts>\r\n"                                                                  // 4
        "    <part index=\"1\" note=\"a > b\"><title>A</title><path>a</path>\r\n"        // 5
        "      <tracks>\r"                                                               // 6 (lone CR)
        "        <track index=\"1\"><duration> 245 </duration><title>T</title></track>\r\n" // 7
        "        <track index=\"2\"><title><![CDATA[<duration>9</duration>]]></title>\n" // 8
        "          <duration>\n"                                                         // 9
        "            60\n"
        "          </duration><duration>7</duration></track>\n"
        "        <song index=\"3\"><duration>1<!-- x -->2</duration></song>\n"          // 12
        "        <track index=\"4\"><duration/></track>\n"                              // 13
        "        <track index=\"5\"><title>no duration</title></track>\n"               // 14
        "      </tracks>\n"
        "    </part>\n"
        "  </parts>\n"
        "</compilation>\n";
    const std::vector<DurationSpot> spots = findDurations(catalogue);
    ASSERT_EQ(spots.size(), 5u);
    const int lines[5] = {7, 9, 12, 13, 0};
    const bool plain[5] = {true, true, false, false, false};
    for (size_t i = 0; i < spots.size(); ++i) {
        EXPECT_EQ(spots[i].line, lines[i]) << i;
        EXPECT_EQ(spots[i].plain, plain[i]) << i;
    }
    // begin and end bracket the digits alone, so " 245 " yields "245" and the newline-wrapped 60
    // yields "60".
    EXPECT_EQ(catalogue.substr(spots[0].begin, spots[0].end - spots[0].begin), "245");
    EXPECT_EQ(catalogue.substr(spots[1].begin, spots[1].end - spots[1].begin), "60");

    // Replacements pair with spots by index, and the three non-plain spots get empty strings, so
    // only the two plain durations may change.
    const std::string changed = replaceDurations(catalogue, spots, {"250", "6", "", "", ""});
    std::string expected = catalogue;
    // Two characters, "60", become "6", leaving its indentation and newline as they were.
    expected.replace(expected.find("60\n"), 2, "6");
    // The surrounding spaces stay, so only the three digits in the catalogue differ.
    expected.replace(expected.find(" 245 "), 5, " 250 ");
    EXPECT_EQ(changed, expected);
}

// Expects no spots from a document cut off before its closing tags, an unclosed comment, an
// unclosed quoted attribute, a lone closing tag, and empty text.
TEST(DurationEdit, MarkupThatCannotBeFollowedGivesNoSpots) {
    for (const char* text : {"<compilation><parts><p><tracks><t><duration>5</duration>",
                             "<compilation><!-- never closed", "<compilation a=\"never closed>",
                             "</compilation>", ""}) {
        EXPECT_TRUE(findDurations(text).empty()) << text;
    }
}
