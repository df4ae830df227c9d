// The demo compilation read by the program's own loaders: the catalogue through the
// player, every track through the sound layer, played to its end.
#include "app/Catalogue.h"
#include "app/Player.h"
#include "audio/Sound.h"
#include "audio/SoundLibrary.h"
#include "audio/SoundSystem.h"
#include "engine/HtmlLog.h"
#include "support/AudioFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using namespace testing_support;

namespace {

// A working folder that holds the demo compilation (hard links where it can) and its own log.
struct DemoFolder {
    TempDir dir;
    std::string previous;
    DemoFolder() {
        for (const char* name : {"velmora2.xml", "compilations", "data"})
            EXPECT_TRUE(shareInto(std::string(MUSICDISK_DEMO_DIR) + "/" + name, dir.path())) << name;
        char here[4096];
        if (getcwd(here, sizeof here))
            previous = here;
        setenv("MUSICDISK_SOUND_OUTPUT", "manual", 1);
        EXPECT_EQ(chdir(dir.path().c_str()), 0);
        logOpen("log.html", "LOG", "", "test");
    }
    ~DemoFolder() {
        logClose();
        if (!previous.empty()) {
            EXPECT_EQ(chdir(previous.c_str()), 0);
        }
    }
    std::string log() const { return readFile(dir.file("log.html")); }
};

} // namespace

TEST(DemoThroughProgram, CatalogueLoadsAndEveryTrackPlaysToItsEndAtItsListedLength) {
    DemoFolder folder;
    SoundSystem soundSystem;
    soundSystem.init();
    Player player(&soundSystem, nullptr);
    ASSERT_TRUE(player.sound->ready);
    ASSERT_TRUE(player.loadCatalogue("velmora2.xml"));
    EXPECT_EQ(folder.log().find("ERROR"), std::string::npos) << folder.log();
    ASSERT_GE(player.playList.size(), 8u);
    ASSERT_LE(player.playList.size(), 10u);

    SoundLibrary* library = player.sound->system;
    const int rate = library->outputRate();
    const int block = rate / 10;
    for (const PlayEntry& entry : player.playList) {
        const std::string path = player.musicPath(entry);
        SCOPED_TRACE(path);
        Sound* sound = nullptr;
        ASSERT_EQ(library->createSound(path.c_str(), 0x80, &sound), 0);
        // A module's length is known once its song has been walked, a moment after it opens.
        EXPECT_TRUE(waitForFinalLength(library, sound));
        unsigned lengthMs = 0;
        EXPECT_EQ(library->soundGetLength(sound, &lengthMs, 1), 0);
        EXPECT_NEAR(lengthMs / 1000.0, entry.track->duration, 1.0) << "length header against the catalogue";

        Channel channel;
        ASSERT_EQ(library->playSound(-1, sound, false, &channel), 0);
        bool playing = true;
        long frames = 0;
        const long limit = long(entry.track->duration + 10) * rate;
        while (playing && frames < limit) {
            library->mixManual(block, nullptr);
            frames += block;
            library->channelIsPlaying(channel, &playing);
        }
        EXPECT_FALSE(playing) << "the track ends";
        EXPECT_NEAR(double(frames) / rate, entry.track->duration, 1.0) << "played length against the catalogue";
        library->soundRelease(sound);
    }
    EXPECT_EQ(library->underrunCount(), 0u);
}
