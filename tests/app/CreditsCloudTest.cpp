/*
 * Checks that CreditsCloud reads one name per line of a text file and gives each a seeded,
 * repeatable position. It also checks that update moves all names together at a speed set by their
 * count, and that alphaAt fades a name by its depth. The tests build each cloud from a file
 * written into a temporary folder, so no shared data is needed, and read its public count, names,
 * positions and elapsed directly.
 */
#include "app/CreditsCloud.h"

#include "engine/HtmlLog.h"
#include "render/TextFont.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace testing_support;

namespace {

// Overwrites names.txt on every call, so repeated calls within one TempDir always read only the
// latest contents.
std::unique_ptr<CreditsCloud> cloudFrom(const TempDir& dir, const std::string& contents) {
    writeFile(dir.file("names.txt"), contents);
    return std::make_unique<CreditsCloud>(dir.file("names.txt"));
}

// Builds n distinct lines with no trailing newline, so the file yields exactly n names.
std::string numberedNames(int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += (i ? "\n" : "") + std::string("name ") + std::to_string(i);
    return text;
}

} // namespace

TEST(CreditsCloud, GeneratorIsTheClassicCLibraryOne) {
    CrtRandom one(1); // the sequence every such C library gives after srand(1)
    EXPECT_EQ(one.next(), 41);
    EXPECT_EQ(one.next(), 18467);
    EXPECT_EQ(one.next(), 6334);
}

// The expected values fit x = (r % 1000) / 1000 and y = (r % 1000) / 1000 - 1 for successive draws
// r. For example, 29232 gives x = 0.232 and 22696 gives y = 0.696 - 1 = -0.304. Depth starts at
// -10 and steps back 0.5 per name.
TEST(CreditsCloud, LayoutIsTheSameAtEveryStart) {
    TempDir dir;
    std::unique_ptr<CreditsCloud> cloud = cloudFrom(dir, "a\nb\nc");
    ASSERT_EQ(cloud->count, 3);
    ASSERT_EQ(cloud->positions.size(), 3u);
    // Seed 8940 gives 29232, 22696, 15699, 6541, 11998, 22234: x and y of each name in turn.
    const Vector3 expected[] = {{0.232f, -0.304f, -10.0f}, {0.699f, -0.459f, -10.5f}, {0.998f, -0.766f, -11.0f}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(cloud->positions[i].x, expected[i].x) << "name " << i;
        EXPECT_FLOAT_EQ(cloud->positions[i].y, expected[i].y) << "name " << i;
        EXPECT_FLOAT_EQ(cloud->positions[i].z, expected[i].z) << "name " << i;
    }
    std::unique_ptr<CreditsCloud> again = cloudFrom(dir, "a\nb\nc");
    // A second cloud built from the same file lands on bit-identical positions, which shows the
    // seed is fixed, not taken from the clock.
    EXPECT_EQ(again->positions[2].x, cloud->positions[2].x);
    EXPECT_EQ(cloud->elapsed, 0.0f);
}

TEST(CreditsCloud, SpeedGrowsWithTheNumberOfNames) {
    TempDir dir;
    const struct {
        int names;
        float unitsPerSecond;
    } cases[] = {{43, 1.0f}, {1, 1.0f / 43.0f}, {86, 2.0f}};
    // Speed is the name count divided by 43 units per second: 86 names over 2000 ms should advance
    // 4 units.
    for (const auto& c : cases) {
        std::unique_ptr<CreditsCloud> cloud = cloudFrom(dir, numberedNames(c.names));
        ASSERT_EQ(cloud->count, c.names);
        const float start = cloud->positions.back().z;
        for (int i = 0; i < 125; ++i) // two seconds in 16 ms frames
            cloud->update(16.0);
        EXPECT_NEAR(cloud->positions.back().z - start, 2.0f * c.unitsPerSecond, 1e-3f) << c.names << " names";
        EXPECT_NEAR(cloud->positions.front().z, -10.0f + 2.0f * c.unitsPerSecond, 1e-3f) << "all move together";
        EXPECT_FLOAT_EQ(cloud->elapsed, 2000.0f);
    }
}

TEST(CreditsCloud, EveryLineOfTheFileIsOneName) {
    using Names = std::vector<std::string>;
    // 2500 characters come back as chunks of 1023, 1023 and 454, which add up to the whole line,
    // followed by the next real line.
    const std::string longLine(2500, 'x');
    const struct {
        const char* what;
        std::string contents;
        Names names;
    } cases[] = {
        {"plain lines", "Ann\nBob", {"Ann", "Bob"}},
        {"a closing newline gives a last, empty name", "Ann\nBob\n", {"Ann", "Bob", ""}},
        {"Windows line ends", "Ann\r\nBob\r\n", {"Ann", "Bob", ""}},
        {"a long line continues as further names and reading goes on", longLine + "\nBob",
         {std::string(1023, 'x'), std::string(1023, 'x'), std::string(454, 'x'), "Bob"}},
        {"Latin-1 becomes UTF-8", "J\xf6rg", {"J\xc3\xb6rg"}},
        {"an empty file has no names", "", {}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        std::unique_ptr<CreditsCloud> cloud = cloudFrom(dir, c.contents);
        EXPECT_EQ(cloud->names, c.names) << c.what;
        EXPECT_EQ(cloud->count, int(c.names.size())) << c.what;
        EXPECT_EQ(cloud->positions.size(), c.names.size()) << c.what;
        if (!c.names.empty()) {
            // The last name sits 0.5 deeper per name before it, so three names end at -11.
            EXPECT_FLOAT_EQ(cloud->positions.back().z, -10.0f - 0.5f * (c.names.size() - 1)) << c.what;
        }
        cloud->update(16.0); // no names to move is fine too
    }
}

TEST(CreditsCloud, MissingFilesAreLoggedAndReplaced) {
    TempDir dir;
    logOpen(dir.file("log.html"), "t", "", "t");
    const int before = logEntryCount();
    CreditsCloud cloud(dir.file("names.txt"));
    EXPECT_EQ(cloud.names, std::vector<std::string>{"A lot of people"});
    EXPECT_EQ(cloud.count, 1);
    // No font file is in the test's working folder, so loading fails and the font pointer stays
    // null without an exception.
    EXPECT_EQ(cloud.font->font, nullptr) << "no data/HEMIHEAD.ttf here";
    // Exactly two entries are added: one for the missing font and one for the missing names file.
    EXPECT_EQ(logEntryCount(), before + 2);
    logClose();
    const std::string log = readFile(dir.file("log.html"));
    EXPECT_NE(log.find("Error loading font: data/HEMIHEAD.ttf"), std::string::npos);
    EXPECT_NE(log.find("Error loading about file: " + dir.file("names.txt")), std::string::npos);
}

// Alpha is 0 at depth -10 and beyond, rises linearly to 1 at -5, and falls linearly back to 0 at
// depth 0. For example, -7.5 and -2.5 both give 0.5, and anything past 0 stays at 0.
TEST(CreditsCloud, NamesAppearAtMinusFiveAndVanishAtZero) {
    const struct {
        float z, alpha;
    } cases[] = {{-12, 0}, {-10, 0}, {-7.5f, 0.5f}, {-5, 1}, {-2.5f, 0.5f}, {0, 0}, {3, 0}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(CreditsCloud::alphaAt(c.z), c.alpha) << "z " << c.z;
}
