#include "app/MediaState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Rounding to 0.05 steps: 0.324 goes down to 0.3, 0.026 goes up to 0.05, and 1e308 and infinity
// clamp to 1.
TEST(MediaState, VolumesFromOtherProgramsLandOnThePlayersSteps) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double requested, expected;
    } cases[] = {
        {0.0, 0.0},   {1.0, 1.0},   {0.33, 0.35}, {0.324, 0.3}, {0.5, 0.5}, {-0.2, 0.0},
        {1.7, 1.0},   {1e308, 1.0}, {-inf, 0.0},  {inf, 1.0},   {0.024, 0.0}, {0.026, 0.05},
    };
    for (const auto& c : cases) {
        // Starts at -1, outside 0 to 1, so a result that is never written fails the comparison.
        double volume = -1.0;
        ASSERT_TRUE(volumeOnStep(c.requested, volume)) << c.requested;
        EXPECT_NEAR(volume, c.expected, 1e-9) << c.requested;
    }
    double volume = 0.7;
    EXPECT_FALSE(volumeOnStep(std::nan(""), volume));
    EXPECT_EQ(volume, 0.7) << "a value that is not a number changes nothing";
}

// Letters, digits and slashes pass unchanged. Space, #, ?, %, quotes and every non-ASCII byte
// become % followed by two upper-case hex digits.
TEST(MediaState, FileUrlsEncodeEverythingButPlainNameCharacters) {
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"/disk/data/velmora2.png", "file:///disk/data/velmora2.png"},
        {"/my disk/a#b?c%d.png", "file:///my%20disk/a%23b%3Fc%25d.png"},
        {"/Musik/Gr\xc3\xbc\xc3\x9f" "e/x.png", "file:///Musik/Gr%C3%BC%C3%9Fe/x.png"},
        {"/a/'quoted'\"/x", "file:///a/%27quoted%27%22/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileUrl(c.path), c.url) << c.path;
}

TEST(MediaState, EveryEntryHasItsOwnTrackPath) {
    EXPECT_EQ(mediaTrackId(0), "/musicdisk/track/0");
    EXPECT_EQ(mediaTrackId(207), "/musicdisk/track/207");
    // Entries whose digits share a prefix still get distinct paths.
    EXPECT_NE(mediaTrackId(1), mediaTrackId(11));
}
