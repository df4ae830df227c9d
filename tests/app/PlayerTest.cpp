/*
 * Checks the player's play order, transport commands, keys, volume, pause and seeking against its
 * sound system, with the output mixed by hand rather than by a device. Each test builds a Disk: a
 * working folder with a catalogue of short sox-made tracks, a TestPlayer over it, and helpers that
 * wait for the loader, mix output in 100 ms steps with a frame update after each, and press keys.
 * Tests that must see a request while it is still pending hold SoundSystem::loaderLock so the
 * loader cannot finish, then post it and settle. Checks on the play position allow 30 ms either
 * way.
 */
#include "app/Player.h"
#include "app/Scroller.h"
#include "audio/SoundSystem.h"
#include "engine/Application.h"
#include "engine/KeyCodes.h"
#include "PlayerTestFiles.h"

#include <SDL/SDL_mutex.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <set>
#include <thread>

using player_test::WorkFolder;

namespace {

// A working folder with a catalogue of `count` tracks t0.wav .. t(count-1).wav, each a
// real 1.2 s sine made by sox; the tracks named in `missing` have no file, and those in
// `outside` name a real one in a folder beside the working folder, through "..".
struct Disk {
    WorkFolder folder;
    // Holds a copy of t0.wav that "outside" tracks reach through "..", so that file exists while
    // still lying outside the disk folder.
    testing_support::TempDir beside;
    std::unique_ptr<player_test::TestPlayer> played; // the player over its sound system
    Player* player = nullptr;

    explicit Disk(int count, std::set<int> missing = {}, Scroller* scroller = nullptr, std::set<int> outside = {}) {
        std::string tracks;
        // The last path component of beside, for example "abc" from "/tmp/abc", used to name it
        // from the working folder's parent.
        const std::string besideName = beside.path().substr(beside.path().rfind('/') + 1);
        // Catalogue indexes start at 1 but file names at t0, and every track claims a length of
        // 999. An outside track's path climbs four levels from compilations/c/p1 to the working
        // folder's parent and then enters beside by name.
        for (int i = 0; i < count; ++i)
            tracks += player_test::trackXml(i + 1, "T" + std::to_string(i), "999",
                                            outside.count(i) ? "../../../../" + besideName + "/t0.wav"
                                                             : "t" + std::to_string(i) + ".wav",
                                            "t.txt", "A");
        folder.write("velmora2.xml", player_test::catalogueXml(tracks));
        testing_support::makeDirs(folder.dir.file("compilations/c/p1"));
        const std::string first = folder.dir.file("compilations/c/p1/t0.wav");
        // Only the first file is made by sox, as 1.2 s of 48 kHz stereo 16-bit sine. EXPECT rather
        // than ASSERT lets construction carry on if sox fails.
        EXPECT_EQ(testing_support::runCommand("sox -n -r 48000 -c 2 -b 16 " + first +
                                              " synth 1.2 sine 440 2>/dev/null"), 0);
        const std::string bytes = testing_support::readFile(first);
        // The copy beside is made before any removal below, so outside tracks work even when track
        // 0 is also listed as missing.
        testing_support::writeFile(beside.file("t0.wav"), bytes);
        for (int i = 0; i < count; ++i) {
            const std::string path = folder.dir.file("compilations/c/p1/t" + std::to_string(i) + ".wav");
            // For track 0 this deletes the sox output. Later files have not been written yet, so
            // for them the remove has nothing to delete.
            if (missing.count(i))
                std::remove(path.c_str());
            else if (i > 0)
                testing_support::writeFile(path, bytes);
        }
        // The player is created only after every file is in place, then the catalogue is loaded. A
        // sound system that is not ready makes every later expectation meaningless, hence the
        // check.
        played = std::make_unique<player_test::TestPlayer>(scroller);
        player = &played->player;
        EXPECT_TRUE(player->sound->ready);
        EXPECT_TRUE(player->loadCatalogue("velmora2.xml"));
    }

    // Waits for the requested track to be loaded and lets the player see it.
    void settle() {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls every 2 ms with a 10 s deadline, so a stuck loader fails the test instead of
        // hanging it.
        while (player->sound->loading && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // An ASSERT inside a helper returns only from settle, not from the calling test, which
        // then goes on and fails on its own checks.
        ASSERT_FALSE(player->sound->loading);
        // A zero-length update lets the player react to the finished load without moving time on.
        player->update(0);
    }

    // Mixes the output 100 ms at a time, with a frame update after each, until the
    // current entry changes; returns the new one (or the old after 5 s of sound).
    int playUntilAdvance() {
        const int before = player->current;
        // One tenth of the output rate is 100 ms of frames, for example 4800 at 48000 Hz. Fifty
        // rounds give the 5 s limit.
        const int frames = player->sound->system->outputRate() / 10;
        for (int i = 0; i < 50 && player->current == before; ++i) {
            // Mixing by hand is what moves the track's position, since no device pulls sound here.
            player->sound->system->mixManual(frames, nullptr);
            player->update(100);
        }
        return player->current;
    }

    void press(int key) {
        // A fresh all-zero key array with a single key set, handed over once, acts as one press of
        // that key.
        uint8_t keys[Application::keyCount] = {};
        keys[key] = 1;
        player->handleKeys(keys);
    }
};

} // namespace

TEST(Player, NextAndPreviousWrapAroundTheCatalogueOrder) {
    Disk disk(4);
    Player& p = *disk.player;
    p.select(3);
    p.command(PlayerCommand::Play);
    EXPECT_EQ(p.current, 3);
    disk.settle();
    EXPECT_TRUE(p.sound->playing);
    // From the last of four entries, Next wraps to entry 0 and moves the selection with it.
    // pendingPath shows the file requested for entry 0.
    p.command(PlayerCommand::Next);
    EXPECT_EQ(p.current, 0);
    EXPECT_EQ(p.selected, 0);
    EXPECT_EQ(p.sound->pendingPath, "compilations/c/p1/t0.wav");
    // Settling before each step matters because next and previous do nothing while a load is
    // pending, as a later test shows.
    disk.settle();
    p.command(PlayerCommand::Previous);
    EXPECT_EQ(p.current, 3);
    EXPECT_EQ(p.selected, 3);
    disk.settle();
    // Left and Right act like Previous and Next.
    disk.press(Key::Left);
    EXPECT_EQ(p.current, 2);
    disk.settle();
    disk.press(Key::Right);
    EXPECT_EQ(p.current, 3);
}

TEST(Player, OneEntryRequestsItselfAgain) {
    Disk disk(1);
    Player& p = *disk.player;
    // With a single entry, its next and previous links both point back to itself.
    EXPECT_EQ(p.playList[0].next, 0);
    EXPECT_EQ(p.playList[0].prev, 0);
    p.startAt(0);
    disk.settle();
    for (bool forward : {true, false}) {
        SDL_SemWait(SoundSystem::loaderLock); // holds the loader, so the request stays visible
        if (forward)
            p.next();
        else
            p.previous();
        EXPECT_EQ(p.current, 0);
        EXPECT_TRUE(p.sound->loading); // a new load of the same file
        SDL_SemPost(SoundSystem::loaderLock);
        disk.settle();
        EXPECT_TRUE(p.sound->playing);
    }
}

TEST(Player, ShuffleIsOneCycleFromEntryZeroAndSwitchingItOffKeepsTheMusic) {
    Disk disk(5);
    Player& p = *disk.player;
    p.select(2);
    p.command(PlayerCommand::Play);
    disk.settle();
    for (int round = 0; round < 3; ++round) {
        p.command(PlayerCommand::Shuffle);
        ASSERT_TRUE(p.shuffle);
        std::set<int> seen;
        // Following next five times from entry 0 must visit all five entries and return to 0, so
        // the shuffled order is one cycle. Each step also checks that the prev link mirrors next.
        int at = 0;
        for (int step = 0; step < 5; ++step) {
            seen.insert(at);
            EXPECT_EQ(p.playList[p.playList[at].next].prev, at);
            at = p.playList[at].next;
        }
        EXPECT_EQ(at, 0);
        EXPECT_EQ(seen.size(), 5u);
        EXPECT_EQ(p.current, 2);
        EXPECT_EQ(p.selected, 2);

        p.command(PlayerCommand::Shuffle);
        EXPECT_FALSE(p.shuffle);
        for (int i = 0; i < 5; ++i) {
            // Switching shuffle off restores catalogue order. For example, entry 0 gets next 1 and
            // prev 4, and entry 4 gets next 0.
            EXPECT_EQ(p.playList[i].next, (i + 1) % 5);
            EXPECT_EQ(p.playList[i].prev, (i + 4) % 5);
        }
        // This frame proves that turning shuffle off started no new load and left the current
        // track playing.
        p.update(0);
        EXPECT_TRUE(p.sound->playing);
        EXPECT_FALSE(p.sound->loading);
        EXPECT_EQ(p.current, 2);
    }
}

TEST(Player, PlayOnTheCurrentEntryDoesNothingAndStopKeepsTheSelection) {
    Scroller scroller(nullptr);
    Disk disk(3, {}, &scroller);
    Player& p = *disk.player;
    scroller.setText("Welcome", true, false);
    p.startAt(1);
    EXPECT_EQ(p.current, 1);
    // The announcement follows what the scroller still had to show.
    EXPECT_EQ(scroller.getPendingText(), std::string(22, ' ') + "Welcome" + std::string(22, ' ') +
                                             " A - T1" + std::string(22, ' '));
    disk.settle();
    // Play on the entry that is already current, and Return likewise, must not start a new load.
    p.command(PlayerCommand::Play);
    EXPECT_FALSE(p.sound->loading);
    disk.press(Key::Return);
    EXPECT_FALSE(p.sound->loading);

    p.command(PlayerCommand::Stop);
    EXPECT_EQ(p.current, -1);
    EXPECT_EQ(p.selected, 1);
    EXPECT_FALSE(p.sound->started);
    for (int i = 0; i < 3; ++i)
        p.update(100); // stopped: no automatic advance
    EXPECT_EQ(p.current, -1);
    // With nothing current, currentEntry still returns an entry, one with no track and next set to
    // -1.
    EXPECT_EQ(p.currentEntry().track, nullptr);
    EXPECT_EQ(p.currentEntry().next, -1);

    // After Stop, Play starts the entry that stayed selected, and the scroller now holds only the
    // new announcement.
    p.command(PlayerCommand::Play);
    EXPECT_EQ(p.current, 1);
    EXPECT_EQ(scroller.getPendingText(), std::string(22, ' ') + "A - T1" + std::string(22, ' '));
    disk.settle();
    EXPECT_EQ(p.currentEntry().track, p.playList[1].track);
    // The 1.2 s file yields a duration of 1.
    EXPECT_EQ(p.playList[1].track->duration, 1u); // the real length replaces the catalogue's 999
}

TEST(Player, NextDuringALoadDoesNothingButPlayRequestsAtOnce) {
    Disk disk(4);
    Player& p = *disk.player;
    ASSERT_NE(SoundSystem::loaderLock, nullptr);
    SDL_SemWait(SoundSystem::loaderLock); // the loader waits until the test lets it go
    p.startAt(0);
    ASSERT_TRUE(p.sound->loading);
    // The loader is held, so next, previous and Right all land during a load and are ignored,
    // leaving current and selected at 0.
    p.next();
    p.previous();
    disk.press(Key::Right);
    EXPECT_EQ(p.current, 0);
    EXPECT_EQ(p.selected, 0);
    p.select(2);
    // Play, unlike next, is obeyed at once during a load and replaces the pending path with entry
    // 2's file.
    p.command(PlayerCommand::Play);
    EXPECT_EQ(p.current, 2);
    EXPECT_EQ(p.sound->pendingPath, "compilations/c/p1/t2.wav");
    SDL_SemPost(SoundSystem::loaderLock);
    disk.settle();
    EXPECT_TRUE(p.sound->playing);
}

TEST(Player, VolumeStepsStayWithinZeroAndOne) {
    Disk disk(1);
    Player& p = *disk.player;
    p.setVolume(0.96f);
    // 0.96 plus one 0.05 step would pass 1, so the volume is clamped to exactly 1.0 and stays
    // there on a second step up.
    p.command(PlayerCommand::VolumeUp);
    EXPECT_EQ(p.getVolume(), 1.0f);
    p.command(PlayerCommand::VolumeUp);
    EXPECT_EQ(p.getVolume(), 1.0f);
    float last = p.getVolume();
    // Twenty steps of 0.05 bring the volume from 1.0 to 0. The remaining five must keep it at 0
    // rather than go below.
    for (int i = 0; i < 25; ++i) {
        p.command(PlayerCommand::VolumeDown);
        EXPECT_GE(p.getVolume(), 0.0f);
        EXPECT_LE(p.getVolume(), last);
        last = p.getVolume();
    }
    EXPECT_EQ(p.getVolume(), 0.0f);
    p.command(PlayerCommand::VolumeUp);
    EXPECT_FLOAT_EQ(p.getVolume(), 0.05f);
    for (int code : {0, 2, 9, -1}) // pause with nothing current and unknown codes change nothing
        p.command(code);
    EXPECT_FLOAT_EQ(p.getVolume(), 0.05f);
    EXPECT_EQ(p.current, -1);
}

TEST(Player, TrackEndAdvancesFromTheSelectedEntry) {
    Disk disk(7);
    Player& p = *disk.player;
    p.select(2);
    p.command(PlayerCommand::Play);
    disk.settle();
    // The selection moves to 4 while entry 2 plays. At the track's end the player continues from
    // the selection (4 to 5) rather than from the current entry (2 to 3), and the selection
    // follows it.
    disk.press(Key::Down);
    disk.press(Key::Down);
    EXPECT_EQ(p.selected, 4);
    EXPECT_EQ(p.current, 2);
    EXPECT_EQ(disk.playUntilAdvance(), 5);
    EXPECT_EQ(p.selected, 5);
    disk.settle();

    p.command(PlayerCommand::Shuffle);
    // With shuffle on, the successor is read from the shuffled links instead of being assumed to
    // be 6.
    const int successor = p.playList[5].next;
    EXPECT_EQ(disk.playUntilAdvance(), successor);
}

TEST(Player, TrackEndSkipsAFileThatCannotBeOpened) {
    Disk disk(3, {1});
    Player& p = *disk.player;
    p.startAt(0);
    disk.settle();
    // Entry 1 has no file: the advance still makes it current, but its load leaves nothing
    // playing.
    EXPECT_EQ(disk.playUntilAdvance(), 1);
    disk.settle();
    EXPECT_FALSE(p.sound->playing);
    p.update(0); // the next frame finds nothing playing and moves on
    EXPECT_EQ(p.current, 2);
    disk.settle();
    EXPECT_TRUE(p.sound->playing);
    EXPECT_EQ(p.playList[1].track->duration, 999u); // never played: keeps its catalogue length
}

// A track whose music file lies outside the disk folder is logged at once and, when its
// turn comes, refused by the sound system and skipped as a file that does not open.
TEST(Player, TrackWhoseMusicLiesOutsideTheDiskFolderIsSkipped) {
    Disk disk(3, {}, nullptr, {1});
    Player& p = *disk.player;
    // The outside path is reported once, when the catalogue loads, before any playing starts.
    const std::vector<std::string> errors = disk.folder.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Track 102. A - T1: its music file 'compilations/c/p1/" + p.playList[1].track->filename +
                             "' lies outside the disk folder; the track is skipped.");
    p.startAt(0);
    disk.settle();
    p.next();
    EXPECT_EQ(p.current, 1);
    disk.settle(); // the frame after the refused load finds nothing playing and moves on
    EXPECT_EQ(p.current, 2);
    disk.settle();
    EXPECT_TRUE(p.sound->playing);
    const std::string log = testing_support::readFile(disk.folder.dir.file("log.html"));
    EXPECT_NE(log.find(p.playList[1].track->filename + "' leads outside the disk folder and is not opened."),
              std::string::npos);
    // Only entries 0 and 2 load, so the log holds exactly two success messages.
    EXPECT_EQ(testing_support::countOf(log, "successfully loaded!"), 2) << log;
}

TEST(Player, KeysMoveTheSelectionWithWrapAround) {
    Disk disk(4);
    Player& p = *disk.player;
    // Up from entry 0 wraps to the last entry, 3, and Down from 3 wraps back to 0.
    disk.press(Key::Up);
    EXPECT_EQ(p.selected, 3);
    disk.press(Key::Down);
    EXPECT_EQ(p.selected, 0);
    disk.press(Key::Down);
    EXPECT_EQ(p.selected, 1);
    // Indexes outside 0..3 are ignored and leave the selection at 1, and startAt(-1) requests
    // nothing.
    for (int index : {4, -1, 100})
        p.select(index);
    EXPECT_EQ(p.selected, 1);
    p.select(3);
    EXPECT_EQ(p.selected, 3);
    p.startAt(-1);
    EXPECT_EQ(p.current, -1);
    EXPECT_FALSE(p.sound->loading);
}

TEST(Player, EmptyPlayListIgnoresPlayingButNotTheSoundCommands) {
    WorkFolder folder;
    player_test::TestPlayer played;
    Player& p = played.player;
    // There is no catalogue file here, so loading fails and the play list stays empty.
    EXPECT_FALSE(p.loadCatalogue("velmora2.xml"));
    uint8_t keys[Application::keyCount] = {};
    for (int key : {Key::Up, Key::Down, Key::Left, Key::Right, Key::Return})
        keys[key] = 1;
    p.handleKeys(keys);
    p.startAt(0);
    // With an empty list, keys, startAt, these command codes and a rebuild of the play order must
    // neither request a load nor move the selection away from 0.
    for (int code : {1, 3, 4})
        p.command(code);
    p.rebuildPlayOrder();
    EXPECT_EQ(p.selected, 0);
    EXPECT_EQ(p.current, -1);
    EXPECT_FALSE(p.sound->loading);
    // Shuffle and the volume still respond without entries: 0.5 drops by one 0.05 step to 0.45.
    p.command(PlayerCommand::Shuffle);
    EXPECT_TRUE(p.shuffle);
    p.setVolume(0.5f);
    p.command(PlayerCommand::VolumeDown);
    EXPECT_FLOAT_EQ(p.getVolume(), 0.45f);
    p.command(PlayerCommand::Stop);
    p.update(16);
    EXPECT_EQ(p.current, -1);
}

namespace {

// Mixes ms of output with a frame update after every 100 ms.
void playFor(Disk& disk, int ms) {
    // The last chunk may be shorter: 250 ms is mixed as 100, 100 and 50, and each chunk's frame
    // count is rate times ms over 1000.
    for (int left = ms; left > 0; left -= 100) {
        disk.player->sound->system->mixManual(disk.player->sound->system->outputRate() * std::min(left, 100) / 1000,
                                              nullptr);
        disk.player->update(std::min(left, 100));
    }
}

} // namespace

TEST(Player, APausedTrackHoldsItsPlaceAndNeverEnds) {
    Disk disk(3);
    Player& p = *disk.player;
    p.pause(); // nothing current: nothing to hold
    EXPECT_FALSE(p.isPaused());
    p.command(PlayerCommand::Play);
    disk.settle();
    playFor(disk, 400);
    p.command(PlayerCommand::Pause);
    EXPECT_TRUE(p.isPaused());
    playFor(disk, 100); // the 5 ms fade out still moves it on
    const uint64_t held = p.positionMs();
    // About 400 ms played, plus the 5 ms fade after pausing.
    EXPECT_NEAR(double(held), 405.0, 30.0);
    // Three seconds of mixing is more than the 1.2 s track, so a paused track that ran out would
    // show up as an advance here.
    playFor(disk, 3000); // longer than the whole 1.2 s track
    EXPECT_EQ(p.current, 0) << "a paused track counted as ended";
    EXPECT_EQ(p.positionMs(), held);
    // lengthMs reports the real 1200 ms, not the catalogue's 999.
    EXPECT_EQ(p.lengthMs(), 1200u);
    // The play button, shown while paused, resumes the same entry without loading it again.
    p.command(PlayerCommand::Play);
    EXPECT_FALSE(p.isPaused());
    EXPECT_FALSE(p.sound->loading);
    playFor(disk, 300);
    EXPECT_NEAR(double(p.positionMs()), double(held) + 300.0, 30.0);
    // Toggling twice must land back in the playing state.
    p.togglePause();
    EXPECT_TRUE(p.isPaused());
    p.togglePause();
    EXPECT_FALSE(p.isPaused());
    // Unpaused, the track reaches its end and the next entry follows.
    EXPECT_EQ(disk.playUntilAdvance(), 1);
}

TEST(Player, TransportWorksWhilePausedAndEveryNewTrackStartsUnpaused) {
    // What is done to a paused first entry, and the entry current afterwards.
    struct Case {
        const char* what;
        std::function<void(Disk&)> act;
        int current;
    };
    const Case cases[] = {
        {"next", [](Disk& d) { d.player->command(PlayerCommand::Next); }, 1},
        {"previous", [](Disk& d) { d.player->command(PlayerCommand::Previous); }, 2},
        {"play on another entry",
         [](Disk& d) {
             d.player->select(2);
             d.player->command(PlayerCommand::Play);
         },
         2},
        {"stop", [](Disk& d) { d.player->command(PlayerCommand::Stop); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh Disk, so no pause or position carries over from one case to the
        // next.
        Disk disk(3);
        Player& p = *disk.player;
        p.startAt(0);
        disk.settle();
        playFor(disk, 300);
        p.pause();
        ASSERT_TRUE(p.isPaused());
        c.act(disk);
        disk.settle();
        EXPECT_EQ(p.current, c.current);
        EXPECT_FALSE(p.isPaused());
        if (c.current == -1)
            continue;
        playFor(disk, 300);
        // A position near 300 ms after 300 ms of mixing shows the new track started at 0 rather
        // than at the old track's paused position.
        EXPECT_NEAR(double(p.positionMs()), 300.0, 30.0) << "the new track plays from its start";
    }
}

TEST(Player, SeeksLandInsideTheTrackOrEndIt) {
    // Where the track is before the seek, the seek, and the position after it (-1: the
    // track ended and the next entry follows).
    struct Case {
        const char* what;
        int from;
        std::function<bool(Player&)> seek;
        int64_t at;
    };
    const Case cases[] = {
        {"to a place", 100, [](Player& p) { return p.seekTo(900); }, 900},
        {"back by a little", 700, [](Player& p) { return p.seekBy(-500); }, 200},
        {"back before the start", 300, [](Player& p) { return p.seekBy(-10000); }, 0},
        {"forward to the end", 300, [](Player& p) { return p.seekTo(1200); }, -1},
        {"forward past the end", 300, [](Player& p) { return p.seekBy(10000); }, -1},
        {"a huge offset", 300, [](Player& p) { return p.seekBy(std::numeric_limits<int64_t>::max()); }, -1},
        {"a huge position", 300, [](Player& p) { return p.seekTo(std::numeric_limits<uint64_t>::max()); }, -1},
    };
    for (bool paused : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (paused ? ", paused" : ""));
            Disk disk(3);
            Player& p = *disk.player;
            // Before any track starts, every seek returns false.
            EXPECT_FALSE(c.seek(p)) << "nothing plays yet";
            p.startAt(0);
            disk.settle();
            playFor(disk, c.from);
            if (paused)
                p.pause();
            const uint64_t seeks = p.seekCount();
            EXPECT_TRUE(c.seek(p));
            // Every accepted seek, whether it lands inside the track or ends it, adds exactly one
            // to seekCount.
            EXPECT_EQ(p.seekCount(), seeks + 1);
            if (c.at < 0) {
                // A seek that ends a paused track clears the pause, so the natural advance to
                // entry 1 can follow.
                EXPECT_FALSE(p.isPaused()) << "an ended track is not held";
                playFor(disk, 100);
                EXPECT_EQ(p.current, 1) << "the next entry follows as after a natural end";
                disk.settle();
                EXPECT_FALSE(p.isPaused());
                continue;
            }
            EXPECT_EQ(p.positionMs(), uint64_t(c.at)) << "read back at once";
            EXPECT_EQ(p.isPaused(), paused);
            playFor(disk, 200);
            // While paused, the position stays where the seek put it; otherwise it gains about the
            // 200 ms that were mixed.
            EXPECT_NEAR(double(p.positionMs()), double(c.at) + (paused ? 0.0 : 200.0), 30.0);
            EXPECT_EQ(p.current, 0);
        }
}

TEST(Player, NoSeekWhileANewTrackLoads) {
    Disk disk(3);
    Player& p = *disk.player;
    p.startAt(0);
    disk.settle();
    playFor(disk, 300);
    // With the loader held, the request for entry 1 stays pending, so a seek here could only have
    // moved entry 0.
    SDL_SemWait(SoundSystem::loaderLock);
    p.select(1);
    p.command(PlayerCommand::Play);
    EXPECT_FALSE(p.seekTo(900)) << "the old track would have moved";
    SDL_SemPost(SoundSystem::loaderLock);
    disk.settle();
    EXPECT_EQ(p.current, 1);
    // The new track starts near its beginning, showing that the refused seek left no mark on it.
    EXPECT_LT(p.positionMs(), 100u);
}

TEST(Player, SpaceTogglesPauseAndShiftTurnsTheArrowsIntoTenSecondSeeks) {
    Disk disk(3);
    Player& p = *disk.player;
    p.startAt(0);
    disk.settle();
    playFor(disk, 600);
    // Sets all the given keys in one array and hands it over once, so they count as held together.
    auto chord = [&](std::initializer_list<int> held) {
        uint8_t keys[Application::keyCount] = {};
        for (int key : held)
            keys[key] = 1;
        p.handleKeys(keys);
    };
    chord({Key::Space});
    EXPECT_TRUE(p.isPaused());
    chord({Key::Space});
    EXPECT_FALSE(p.isPaused());
    for (int shift : {Key::LeftShift, Key::RightShift}) {
        chord({shift, Key::Left}); // back 10 s from 0.6 s: the start, not the previous entry
        EXPECT_EQ(p.current, 0);
        EXPECT_EQ(p.positionMs(), 0u);
        // Playing 200 ms between the two shifts gives the second back-seek a position above 0 to
        // clamp.
        playFor(disk, 200);
    }
    // Ten seconds forward from about 0.2 s in a 1.2 s track goes past its end, so the next 100 ms
    // of mixing advances to entry 1.
    chord({Key::RightShift, Key::Right}); // forward 10 s in a 1.2 s track: its end
    EXPECT_EQ(p.current, 0);
    playFor(disk, 100);
    EXPECT_EQ(p.current, 1) << "the next entry follows as after a natural end";
}
