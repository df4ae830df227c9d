/*
 * Tests the catalogue loader through Player::loadCatalogue, with a fresh WorkFolder and TestPlayer
 * in each case, and reads the log back through folder.errors(). A load fills the compilation, part
 * and track records and appends tracks to a circular play list. Each track's scroll text is built
 * from its names plus its information file, converted to UTF-8. A failed load writes one error and
 * leaves the lists exactly as they were. Information files that would resolve outside the disk
 * folder, and names over 200 characters, are refused or cut and logged, while loading goes on. The
 * number conversions follow stream-extraction rules.
 */
#include "app/Catalogue.h"
#include "app/Player.h"
#include "app/TrackList.h"
#include "app/XmlLookup.h"
#include "PlayerTestFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

using player_test::WorkFolder;

namespace {

// Two parts; the second names its path before its title and carries an index the first
// already has; tracks have a two-line, a missing and a Latin-1 information file.
std::string fullCatalogue(const std::string& artistOfFirst) {
    // The given artist becomes the first of the first track's two names. The unknown <extra>
    // element and the <song> element name must both be accepted.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<compilation>\n"
           "  <version>1.2</version>\n"
           "  <title>The Velmora Volume 2</title>\n"
           "  <releasedate>2026-12-08</releasedate>\n"
           "  <path>velmora2</path>\n"
           "  <extra>ignored</extra>\n"
           "  <parts>\n"
           "    <part index=\"2\">\n"
           "      <title>Side A</title>\n"
           "      <path>a</path>\n"
           "      <tracks>\n"
           "        <track index=\"7\"><title>Dawn</title><duration>245</duration>"
           "<filename>dawn.ogg</filename><infofile>dawn.txt</infofile>"
           "<artist><name>" + artistOfFirst + "</name><name>Second name</name></artist></track>\n"
           "        <song index=\"12\"><artist><name>Bo</name></artist><infofile>none.txt</infofile>"
           "<filename>dusk.ogg</filename><duration> 3725s</duration><title>Dusk</title></song>\n"
           "      </tracks>\n"
           "    </part>\n"
           "    <part index=\"2\">\n"
           "      <path>b</path>\n"
           "      <title>Side B</title>\n"
           "      <tracks>\n"
           "        <track index=\"1\"><title>Noon</title><duration>60</duration>"
           "<filename>noon.ogg</filename><infofile>noon.txt</infofile>"
           "<artist><name>Cy</name></artist></track>\n"
           "      </tracks>\n"
           "    </part>\n"
           "  </parts>\n"
           "</compilation>\n";
}

} // namespace

TEST(Catalogue, FullCatalogueFillsRecordsAndPlayList) {
    WorkFolder folder;
    folder.write("velmora2.xml", fullCatalogue("Ann \xC3\xA9"));
    folder.write("compilations/velmora2/a/dawn.txt", "First line\nSecond line\n");
    folder.write("compilations/velmora2/b/noon.txt", "caf\xE9"); // Latin-1
    player_test::TestPlayer testPlayer;
    Player& player = testPlayer.player;
    ASSERT_TRUE(player.loadCatalogue("velmora2.xml"));
    // The information file none.txt does not exist, yet no error is logged: a missing file
    // silently gives the bare scroll text.
    EXPECT_TRUE(folder.errors().empty());

    ASSERT_EQ(player.compilations.size(), 1u);
    const Compilation& c = *player.compilations[0];
    EXPECT_EQ(c.title, "The Velmora Volume 2");
    EXPECT_EQ(c.version, "1.2");
    EXPECT_EQ(c.releaseDate, "2026-12-08");
    EXPECT_EQ(c.path, "velmora2");
    ASSERT_EQ(c.parts.size(), 2u);
    EXPECT_EQ(c.parts[0]->title, "Side A");
    EXPECT_EQ(c.parts[1]->title, "Side B"); // path before title reads the same
    EXPECT_EQ(c.parts[1]->path, "b");
    EXPECT_EQ(c.parts[0]->index, 2);
    EXPECT_EQ(c.parts[1]->index, 2);        // same index: both kept, in document order
    EXPECT_EQ(c.parts[1]->compilation, &c);

    // Tracks are listed in document order across both parts, whatever their indices.
    ASSERT_EQ(player.playList.size(), 3u);
    const Track& dawn = *player.playList[0].track;
    const Track& dusk = *player.playList[1].track;
    const Track& noon = *player.playList[2].track;
    EXPECT_EQ(dawn.index, 7);
    EXPECT_EQ(dawn.duration, 245u);
    EXPECT_EQ(dawn.artist, "Ann \xC3\xA9"); // first of two names
    EXPECT_EQ(dawn.filename, "dawn.ogg");
    EXPECT_EQ(dawn.infofile, "dawn.txt");
    EXPECT_EQ(dawn.part, c.parts[0].get());
    EXPECT_EQ(dusk.index, 12);
    EXPECT_EQ(dusk.duration, 3725u);        // any element name, any child order, "3725s" reads 3725
    EXPECT_EQ(noon.part, c.parts[1].get());

    // The information file's text is appended whole, newlines included, after "artist - title  * *
    // *  ".
    EXPECT_EQ(dawn.scrollText, "Ann \xC3\xA9 - Dawn  * * *  First line\nSecond line\n");
    EXPECT_EQ(dusk.scrollText, "Bo - Dusk");
    EXPECT_EQ(noon.scrollText, "Cy - Noon  * * *  caf\xC3\xA9");

    // The row number is the part index times 100 plus the track index. Part 2 with track 7 gives
    // 207, and with track 12 gives 212.
    EXPECT_EQ(rowLabel(dawn), "207. Ann \xC3\xA9 - Dawn");
    EXPECT_EQ(rowLabel(dusk), "212. Bo - Dusk");
    // The music path is compilations/<compilation path>/<part path>/<filename>.
    EXPECT_EQ(player.musicPath(player.playList[2]), "compilations/velmora2/b/noon.ogg");
    EXPECT_EQ(player.playList[0].next, 1);
    // The list is circular, so the first entry's prev is the last entry, index 2.
    EXPECT_EQ(player.playList[0].prev, 2);
}

TEST(Catalogue, Latin1AndUtf8CataloguesGiveTheSameStrings) {
    WorkFolder folder;
    folder.write("utf8.xml", player_test::catalogueXml(
        player_test::trackXml(1, "R\xC3\xA9veil", "10", "x.ogg", "x.txt", "J\xC3\xBCrgen")));
    folder.write("latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" +
        player_test::catalogueXml(player_test::trackXml(1, "R\xE9veil", "10", "x.ogg", "x.txt", "J\xFCrgen"))
            .substr(22));
    // A byte-order mark and the character reference &#233; must give the same é as the other two
    // encodings.
    folder.write("bom.xml", "\xEF\xBB\xBF" + player_test::catalogueXml(
        player_test::trackXml(1, "R&#233;veil", "10", "x.ogg", "x.txt", "J\xC3\xBCrgen")));
    player_test::TestPlayer testPlayer;
    Player& player = testPlayer.player;
    ASSERT_TRUE(player.loadCatalogue("utf8.xml"));
    ASSERT_TRUE(player.loadCatalogue("latin1.xml")); // a second compilation, listed after the first
    ASSERT_TRUE(player.loadCatalogue("bom.xml"));
    // Each successful load appends its tracks, so three loads give three entries in load order.
    ASSERT_EQ(player.playList.size(), 3u);
    EXPECT_EQ(player.playList[2].track->title, "R\xC3\xA9veil");
    EXPECT_EQ(player.playList[2].track->artist, "J\xC3\xBCrgen");
    const Track& utf8 = *player.playList[0].track;
    const Track& latin1 = *player.playList[1].track;
    EXPECT_EQ(utf8.title, "R\xC3\xA9veil");
    EXPECT_EQ(latin1.title, utf8.title);
    EXPECT_EQ(latin1.artist, utf8.artist);
    // No x.txt exists, so the scroll text is only the converted artist and title.
    EXPECT_EQ(latin1.scrollText, "J\xC3\xBCrgen - R\xC3\xA9veil");
}

TEST(Catalogue, EveryFailureLogsOneNamedErrorAndKeepsNothing) {
    const std::string good = player_test::catalogueXml(
        player_test::trackXml(1, "One", "100", "1.ogg", "1.txt", "Ann") +
        player_test::trackXml(2, "Two", "200", "2.ogg", "2.txt", "Bo"));
    struct Case {
        const char* what;
        std::string from, to;   // the change to the good catalogue
        const char* message;    // part of the logged text
    };
    // The 50,000 nested <x> elements sit after a track title. The loader must stop at 32 levels
    // with a message instead of recursing through all of them.
    std::string deep;
    for (int level = 0; level < 50000; ++level)
        deep += "<x>";
    for (int level = 0; level < 50000; ++level)
        deep += "</x>";
    // Each message carries the line of the offending node. "wrong case" shows that element names
    // are matched case-sensitively, and a negative duration is refused because durations are
    // unsigned.
    const Case cases[] = {
        {"comment among the parts", "</part>\n", "</part>\n<!-- gap -->\n", "comment (line 9) is not an element"},
        {"text among the tracks", "</track>\n<track", "</track>\nloose<track", "text 'loose' (line 7) is not an element"},
        {"empty track title", "<title>Two</title>", "<title></title>", "Text does not exist in element 'title' (line 7)"},
        {"title holding an element", "<title>Two</title>", "<title><b/>Two</title>", "starts with element 'b' (line 7)"},
        {"missing track index", "<track index=\"2\">", "<track>", "Attribute 'index' does not exist in element 'track' (line 7)"},
        {"missing part index", "<part index=\"1\">", "<part>", "Attribute 'index' does not exist in element 'part'"},
        {"duration abc", "<duration>200</duration>", "<duration>abc</duration>", "Could not convert \"abc\""},
        {"negative duration", "<duration>200</duration>", "<duration>-5</duration>", "Could not convert \"-5\""},
        {"index abc", "<track index=\"2\">", "<track index=\"x2\">", "Could not convert \"x2\""},
        {"missing artist name", "<name>Bo</name>", "", "Child element 'name' does not exist in element 'artist'"},
        {"missing path", "<path>c</path>", "", "Child element 'path' does not exist in element 'compilation' (line 2)"},
        {"wrong case", "<releasedate>2026</releasedate>", "<releaseDate>2026</releaseDate>", "'releasedate'"},
        {"malformed XML", "</parts>", "", "Couldn't load cat.xml"},
        {"no root", "<compilation>", "<compilations>", "Couldn't load cat.xml"},
        {"nested 50,000 deep", "<title>Two</title>", "<title>Two</title>" + deep, "nest deeper than 32 levels (line 7)"},
        {"missing file", "", "", "Couldn't load missing.xml"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        WorkFolder folder;
        std::string text = good;
        // An empty from leaves the good text unchanged. This is used by "missing file", which
        // loads a name that was never written.
        if (!test.from.empty()) {
            // Only the first occurrence is replaced. For example, "<title>Two</title>" hits the
            // second track's title and not the compilation's.
            const size_t at = text.find(test.from);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, test.from.size(), test.to);
        }
        folder.write("cat.xml", text);
        player_test::TestPlayer testPlayer;
        Player& player = testPlayer.player;
        EXPECT_FALSE(player.loadCatalogue(std::string(test.what) == "missing file" ? "missing.xml" : "cat.xml"));
        const auto errors = folder.errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("Error: ", 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(test.message), std::string::npos) << errors[0];
        // After any failure, neither the play list nor the compilations keep a partial result.
        EXPECT_TRUE(player.playList.empty());
        EXPECT_TRUE(player.compilations.empty());
    }
}

// Every way a catalogue can name an information file outside the disk folder: the file
// (which exists, beside the folder) is never read, and the log names the track.
TEST(Catalogue, InformationFilesOutsideTheDiskFolderAreNeverRead) {
    struct Case {
        const char* what;
        std::string compilationPath, partPath, infofile;
        std::string link;        // a symbolic link made at compilations/c/p1/<infofile>, or none
        bool outside;
    };
    // The disk folder and the folder beside it are both in /tmp: from
    // compilations/c/p1/ four ".." reach /tmp.
    testing_support::TempDir beside;
    testing_support::writeFile(beside.file("secret.txt"), "SECRET");
    // This takes the last path component of the folder beside, so a relative path can climb to
    // /tmp and then step back down into it.
    const std::string name = beside.path().substr(beside.path().rfind('/') + 1);
    // From compilations/c/ three ".." reach /tmp, and from compilations/ two do. That is why the
    // part and compilation cases climb fewer times.
    const Case cases[] = {
        {"'..' in the information file", "c", "p1", "../../../../" + name + "/secret.txt", "", true},
        {"'..' in the part path", "c", "../../../" + name, "secret.txt", "", true},
        {"'..' in the compilation path", "../../" + name, ".", "secret.txt", "", true},
        {"an absolute information file", "c", "p1", beside.file("secret.txt"), "", true},
        {"an absolute part path", "c", beside.path(), "secret.txt", "", true},
        {"a link to an absolute path", "c", "p1", "link.txt", beside.file("secret.txt"), true},
        {"a relative link that climbs out", "c", "p1", "link.txt", "../../../../" + name + "/secret.txt", true},
        {"'..' that stays inside", "c", "p1", "../p1/own.txt", "", false},
        {"a link that stays inside", "c", "p1", "link.txt", "../p1/own.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkFolder folder;
        folder.write("compilations/c/p1/own.txt", "own words");
        // The link takes the information file's own name, so the loader meets it exactly where it
        // expects a file.
        if (!c.link.empty())
            ASSERT_EQ(symlink(c.link.c_str(), folder.dir.file("compilations/c/p1/" + c.infofile).c_str()), 0);
        std::string text = player_test::catalogueXml(player_test::trackXml(1, "One", "1", "1.ogg", c.infofile, "Ann"));
        // 14 and 15 are the lengths of "<path>c</path>" and "<path>p1</path>", so only those
        // elements are swapped.
        text.replace(text.find("<path>c</path>"), 14, "<path>" + c.compilationPath + "</path>");
        text.replace(text.find("<path>p1</path>"), 15, "<path>" + c.partPath + "</path>");
        folder.write("velmora2.xml", text);
        player_test::TestPlayer testPlayer;
        Player& player = testPlayer.player;
        ASSERT_TRUE(player.loadCatalogue("velmora2.xml"));
        const std::string scroll = player.playList[0].track->scrollText;
        EXPECT_EQ(scroll.find("SECRET"), std::string::npos);
        const std::vector<std::string> errors = folder.errors();
        if (c.outside) {
            EXPECT_EQ(scroll, "Ann - One");
            // A folder that leads out takes the track's music file with it.
            ASSERT_EQ(errors.size(), c.partPath == "p1" ? 1u : 2u);
            // "Track 101." is part index 1 times 100 plus track index 1, the same numbering that
            // rowLabel uses.
            EXPECT_EQ(errors[0].rfind("Track 101. Ann - One: its information file '", 0), 0u) << errors[0];
            EXPECT_NE(errors[0].find("' lies outside the disk folder and is not read."), std::string::npos);
        } else {
            EXPECT_EQ(scroll, "Ann - One  * * *  own words");
            EXPECT_TRUE(errors.empty());
        }
    }
}

// A name the list and the time display draw is kept to 200 characters: a megabyte-long
// title froze the program, each frame drawing all of it.
TEST(Catalogue, OverlongNamesAreCutAndLogged) {
    WorkFolder folder;
    std::string accented;
    // Each é is two bytes in UTF-8, so the artist is 300 characters in 600 bytes.
    for (int i = 0; i < 300; ++i)
        accented += "\xC3\xA9";
    folder.write("velmora2.xml", player_test::catalogueXml(
                                     player_test::trackXml(1, std::string(1000000, 'L'), "1", "1.ogg", "1.txt", accented) +
                                     player_test::trackXml(2, std::string(200, 'T'), "1", "2.ogg", "2.txt", "Bo")));
    player_test::TestPlayer testPlayer;
    Player& player = testPlayer.player;
    ASSERT_TRUE(player.loadCatalogue("velmora2.xml"));
    const Track& first = *player.playList[0].track;
    EXPECT_EQ(first.title, std::string(200, 'L'));
    // The cut counts characters, not bytes: 200 characters of é are 400 bytes, and no character is
    // split.
    EXPECT_EQ(first.artist, accented.substr(0, 400));
    EXPECT_EQ(first.scrollText, first.artist + " - " + first.title);
    // A name of exactly 200 characters is neither cut nor logged, so only two errors appear.
    EXPECT_EQ(player.playList[1].track->title, std::string(200, 'T')); // at the limit: kept whole
    const std::vector<std::string> errors = folder.errors();
    // Both cut names belong to the first track, and the 300-character name is logged before the
    // million-character one.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find(": a name of 300 characters is cut to its first 200."), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find(": a name of 1000000 characters is cut to its first 200."), std::string::npos);
    // The message states the length rather than quoting the name, so it stays short.
    EXPECT_LT(errors[1].size(), 700u);
}

TEST(Catalogue, FailedLoadLeavesTheLoadedPlayListAsItWas) {
    WorkFolder folder;
    folder.write("good.xml", player_test::catalogueXml(player_test::trackXml(1, "One", "1", "1.ogg", "1.txt", "A")));
    folder.write("bad.xml", player_test::catalogueXml(player_test::trackXml(1, "One", "x", "1.ogg", "1.txt", "A")));
    player_test::TestPlayer testPlayer;
    Player& player = testPlayer.player;
    ASSERT_TRUE(player.loadCatalogue("good.xml"));
    Track* track = player.playList[0].track;
    EXPECT_FALSE(player.loadCatalogue("bad.xml"));
    ASSERT_EQ(player.playList.size(), 1u);
    // The failed load did not rebuild the list: the same Track object is still in place.
    EXPECT_EQ(player.playList[0].track, track);
    EXPECT_EQ(player.compilations.size(), 1u);
    // With a single entry, next points back at that entry itself.
    EXPECT_EQ(player.playList[0].next, 0);
}

TEST(Catalogue, NumbersReadAsStreamExtractionReadsThem) {
    struct Case {
        const char* text;
        bool ok;
        unsigned value;
    };
    // As with stream extraction: leading blanks are skipped, reading stops at the first non-digit
    // ("12abc" gives 12), and a plus sign is allowed. A minus sign, a value above 4294967295, or
    // no digits at all is refused.
    const Case cases[] = {
        {"245", true, 245}, {"  245", true, 245}, {"12abc", true, 12}, {"0", true, 0},
        {"+7", true, 7}, {"abc", false, 0}, {"-5", false, 0}, {" -1", false, 0},
        {"99999999999", false, 0}, {"", false, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        if (test.ok)
            EXPECT_EQ(toUnsigned(test.text, "here"), test.value);
        else
            EXPECT_THROW(toUnsigned(test.text, "here"), XmlError);
    }
    EXPECT_EQ(toInt("-3", "here"), -3);
    // 3000000000 is above the int maximum of 2147483647, so toInt throws even though toUnsigned
    // would accept it.
    EXPECT_THROW(toInt("3000000000", "here"), XmlError);
}
