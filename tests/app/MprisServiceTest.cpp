// The media service on a session bus of the test's own, asked by a real bus client the
// way playerctl and the desktop's panel ask it, including the calls no polite client
// makes.
#include "app/MprisService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// The object path, interfaces and name a client addresses. The name is the fixed prefix plus the
// suffix each test passes to start, and SetUp checks that the service took it.
constexpr const char* path = "/org/mpris/MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* rootInterface = "org.mpris.MediaPlayer2";
const std::string busName = "org.mpris.MediaPlayer2.musicdisktest";

// Entry 3 playing, 12 s into a 205 s track at volume 0.35. Later tests edit copies of this
// snapshot and check Metadata and SetPosition against these numbers.
MediaSnapshot playingSnapshot() {
    MediaSnapshot s;
    s.status = PlaybackState::Playing;
    s.volume = 0.35;
    s.positionUs = 12000000;
    s.track.entry = 3;
    s.track.trackId = mediaTrackId(3);
    s.track.title = "Through Amber";
    s.track.artist = "Pattern Engine";
    s.track.album = "The Velmora Volume 2";
    s.track.artUrl = "file:///disk/data/velmora2.png";
    s.track.lengthUs = 205000000;
    return s;
}

// Each test gets a private dbus-daemon, a client connection to it and a started service. Every
// takeCommands call in the fixture refills the same commands vector.
struct MprisServiceTest : testing::Test {
    SessionBus daemon;
    sd_bus* client = nullptr;
    std::unique_ptr<MprisService> service;
    std::vector<MediaCommand> commands;

    void SetUp() override {
        ASSERT_TRUE(daemon.start()) << "dbus-daemon missing?";
        ASSERT_TRUE(connect(client));
        service = std::make_unique<MprisService>("Test disk");
        ASSERT_TRUE(service->start("musicdisktest", daemon.address));
        // In the busless test waitUntilSettled returns false and busName stays empty. Here it must
        // succeed, so the calls below have an owner to reach.
        ASSERT_TRUE(service->waitUntilSettled(30s));
        EXPECT_EQ(service->busName, busName);
    }

    void TearDown() override {
        // The service goes first, then the client connection. daemon is the first member, so it is
        // destroyed last, after both.
        service.reset();
        if (client)
            sd_bus_flush_close_unref(client);
    }

    // Connects to the test daemon's address, not the user's session bus. Each step must succeed,
    // and the first failure ends the chain.
    bool connect(sd_bus*& bus) {
        return sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, daemon.address.c_str()) >= 0 &&
               sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0;
    }

    // Calls a Player method; returns the error name, "" on success.
    template <typename... Args>
    std::string call(const char* member, const char* types, Args... args) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_call_method(client, busName.c_str(), path, playerInterface, member, &error, &reply, types,
                                   args...);
        // A failure with no error name still gives a non-empty result, so callers can tell failure
        // from success by comparing with "".
        std::string name = r < 0 ? (error.name ? error.name : "failed") : "";
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return name;
    }

    std::string setVolume(double volume) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // The write goes through the Properties interface, so a refused volume comes back as this
        // call's error name.
        int r = sd_bus_set_property(client, busName.c_str(), path, playerInterface, "Volume", &error, "d", volume);
        std::string name = r < 0 ? (error.name ? error.name : "failed") : "";
        sd_bus_error_free(&error);
        return name;
    }

    std::string stringProperty(const char* interface, const char* name) {
        char* value = nullptr;
        // A failed read returns a marker, so it never equals an expected status or identity.
        if (sd_bus_get_property_string(client, busName.c_str(), path, interface, name, nullptr, &value) < 0)
            return "<none>";
        std::string text = value;
        // sd_bus_get_property_string hands over a malloc'd copy, which the caller frees.
        free(value);
        return text;
    }

    // type is the D-Bus letter: 'b', 'x' or 'd'. Booleans are read into int, because sd-bus stores
    // 'b' as an int. A failed read is reported and returns the zero value.
    template <typename T>
    T trivialProperty(const char* interface, const char* name, char type) {
        T value{};
        EXPECT_GE(sd_bus_get_property_trivial(client, busName.c_str(), path, interface, name, nullptr, type, &value),
                  0)
            << name;
        return value;
    }

    // The Metadata map as key -> printed value (strings as they are, lists joined by ',').
    std::map<std::string, std::string> metadata() {
        std::map<std::string, std::string> map;
        sd_bus_message* reply = nullptr;
        // A failed read gives an empty map.
        if (sd_bus_get_property(client, busName.c_str(), path, playerInterface, "Metadata", nullptr, &reply,
                                "a{sv}") < 0)
            return map;
        // Walks the a{sv} dictionary. For each entry it reads the key, then peeks at the variant's
        // signature so the value can be read with the matching call.
        sd_bus_message_enter_container(reply, 'a', "{sv}");
        while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(reply, "s", &key);
            const char* contents = nullptr;
            sd_bus_message_peek_type(reply, nullptr, &contents);
            std::string value;
            sd_bus_message_enter_container(reply, 'v', contents);
            // Three shapes are printed: int64 as decimal, string lists joined by commas (a list of
            // A and B prints as A,B), and any other single value read as a C string.
            if (std::string(contents) == "x") {
                int64_t x = 0;
                sd_bus_message_read(reply, "x", &x);
                value = std::to_string(x);
            } else if (std::string(contents) == "as") {
                char** list = nullptr;
                sd_bus_message_read_strv(reply, &list);
                for (char** p = list; p && *p; ++p) {
                    value += (value.empty() ? "" : ",") + std::string(*p);
                    // sd_bus_message_read_strv allocates both the array and each string, so both
                    // are freed here.
                    free(*p);
                }
                free(list);
            } else {
                const char* s = nullptr;
                // Uses the variant's own type letter, so an object path reads the same way as a
                // string.
                sd_bus_message_read_basic(reply, contents[0], &s);
                value = s ? s : "";
            }
            // The first exit leaves the variant and the second leaves the dictionary entry. The
            // next enter_container then finds the following entry or ends the loop.
            sd_bus_message_exit_container(reply);
            sd_bus_message_exit_container(reply);
            map[key] = value;
        }
        sd_bus_message_unref(reply);
        return map;
    }

    // Returns what the service queued since the last take. The tests rely on a second take coming
    // back empty.
    const std::vector<MediaCommand>& taken() {
        service->takeCommands(commands);
        return commands;
    }

    // Runs the client's bus until check holds (or a generous time is up).
    bool pumpUntil(const std::function<bool()>& check, std::chrono::seconds timeout = 30s) {
        // The check runs before each wait, so a condition that already holds returns at once. The
        // deadline is checked only between rounds.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!check()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            // Dispatches every queued reply and signal until none is left. The loop then waits at
            // most 100 ms, and only if the check still fails.
            while (sd_bus_process(client, nullptr) > 0) {
            }
            if (!check())
                sd_bus_wait(client, 100000);
        }
        return true;
    }
};

} // namespace

TEST_F(MprisServiceTest, PropertiesAnswerFromThePublishedSnapshot) {
    // A fresh service with nothing published reports Stopped and an empty Metadata map.
    EXPECT_EQ(stringProperty(playerInterface, "PlaybackStatus"), "Stopped");
    EXPECT_TRUE(metadata().empty()) << "nothing plays: no metadata";

    // The reads right after publish already answer from the new snapshot.
    service->publish(playingSnapshot());
    EXPECT_EQ(stringProperty(playerInterface, "PlaybackStatus"), "Playing");
    EXPECT_DOUBLE_EQ(trivialProperty<double>(playerInterface, "Volume", 'd'), 0.35);
    EXPECT_EQ(trivialProperty<int64_t>(playerInterface, "Position", 'x'), 12000000);
    // Lengths are in microseconds, so 205000000 is 205 s. The track id is mediaTrackId(3).
    const std::map<std::string, std::string> expected = {
        {"mpris:trackid", "/musicdisk/track/3"},   {"mpris:length", "205000000"},
        {"xesam:title", "Through Amber"},          {"xesam:artist", "Pattern Engine"},
        {"xesam:album", "The Velmora Volume 2"},   {"mpris:artUrl", "file:///disk/data/velmora2.png"},
    };
    EXPECT_EQ(metadata(), expected);

    MediaSnapshot paused = playingSnapshot();
    paused.status = PlaybackState::Paused;
    paused.positionUs = 13500000;
    service->publish(paused);
    EXPECT_EQ(stringProperty(playerInterface, "PlaybackStatus"), "Paused");
    EXPECT_EQ(trivialProperty<int64_t>(playerInterface, "Position", 'x'), 13500000);

    EXPECT_EQ(stringProperty(rootInterface, "Identity"), "Test disk");
    // Of these flags, only CanRaise and HasTrackList are false.
    const struct {
        const char* interface;
        const char* name;
        int value;
    } flags[] = {
        {rootInterface, "CanQuit", 1},       {rootInterface, "CanRaise", 0},      {rootInterface, "HasTrackList", 0},
        {playerInterface, "CanGoNext", 1},   {playerInterface, "CanPlay", 1},     {playerInterface, "CanPause", 1},
        {playerInterface, "CanSeek", 1},     {playerInterface, "CanControl", 1},
    };
    for (const auto& f : flags)
        EXPECT_EQ(trivialProperty<int>(f.interface, f.name, 'b'), f.value) << f.name;
}

TEST_F(MprisServiceTest, CallsReachTheMainThreadInTheirOrder) {
    // Each call gets an empty reply at once. The commands are only queued, to be taken later by
    // taken().
    for (const char* member : {"Play", "Pause", "PlayPause", "Stop", "Next", "Previous"})
        EXPECT_EQ(call(member, ""), "") << member;
    EXPECT_EQ(call("Seek", "x", int64_t(-5000000)), "");
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Quit belongs to the root interface, so it is called directly rather than through call().
    EXPECT_GE(sd_bus_call_method(client, busName.c_str(), path, rootInterface, "Quit", &error, nullptr, ""), 0);
    sd_bus_error_free(&error);

    const MediaCommand::Kind order[] = {MediaCommand::Play,     MediaCommand::Pause, MediaCommand::PlayPause,
                                        MediaCommand::Stop,     MediaCommand::Next,  MediaCommand::Previous,
                                        MediaCommand::SeekBy,   MediaCommand::Quit};
    // The queue keeps call order across both interfaces: Seek is seventh with its signed offset,
    // and Quit is last.
    const std::vector<MediaCommand>& got = taken();
    ASSERT_EQ(got.size(), std::size(order));
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].kind, order[i]) << i;
    EXPECT_EQ(got[6].microseconds, -5000000);
    EXPECT_TRUE(taken().empty()) << "each command is taken once";
}

TEST_F(MprisServiceTest, WhatThePlayerCannotDoIsReportedAsNotSupported) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Raise, advertised as unavailable by CanRaise, answers NotSupported.
    EXPECT_LT(sd_bus_call_method(client, busName.c_str(), path, rootInterface, "Raise", &error, nullptr, ""), 0);
    EXPECT_STREQ(error.name, SD_BUS_ERROR_NOT_SUPPORTED);
    sd_bus_error_free(&error);
    // OpenUri is refused whatever the URI, and nothing is queued for it.
    EXPECT_EQ(call("OpenUri", "s", "file:///etc/passwd"), SD_BUS_ERROR_NOT_SUPPORTED);
    // Any error name is accepted here, not one in particular.
    EXPECT_NE(call("ActivatePlaylist", "o", "/x"), "") << "no playlists";
    EXPECT_TRUE(taken().empty());
}

TEST_F(MprisServiceTest, PositionsAndVolumesFromOtherProgramsAreChecked) {
    service->publish(playingSnapshot()); // entry 3, 205 s long
    const int64_t huge = std::numeric_limits<int64_t>::max();
    // A position is queued only for the current entry's track id and from 0 to the track length
    // inclusive. For example, 205000000 is queued and 205000001 is not.
    const struct {
        const char* trackId;
        int64_t position;
        bool queued;
    } positions[] = {
        {"/musicdisk/track/3", 1000000, true},
        {"/musicdisk/track/3", 205000000, true},   // the very end
        {"/musicdisk/track/3", 205000001, false},  // past the end
        {"/musicdisk/track/3", -1, false},
        {"/musicdisk/track/3", huge, false},
        {"/musicdisk/track/3", std::numeric_limits<int64_t>::min(), false},
        {"/musicdisk/track/4", 1000000, false},    // another entry
        {"/org/mpris/MediaPlayer2/TrackList/NoTrack", 0, false},
        {"/a/b", 0, false},
    };
    for (const auto& p : positions) {
        // Rejected positions still get an empty reply: they are dropped without an error.
        EXPECT_EQ(call("SetPosition", "ox", p.trackId, p.position), "") << p.trackId << " " << p.position;
        const std::vector<MediaCommand>& got = taken();
        ASSERT_EQ(got.size(), p.queued ? 1u : 0u) << p.trackId << " " << p.position;
        if (p.queued) {
            EXPECT_EQ(got[0].kind, MediaCommand::SetPosition);
            EXPECT_EQ(got[0].entry, 3);
            EXPECT_EQ(got[0].microseconds, p.position);
        }
    }
    // Malformed calls never reach the handlers.
    EXPECT_NE(call("SetPosition", "sx", "/musicdisk/track/3", int64_t(0)), "");
    EXPECT_NE(call("Seek", "s", "forward"), "");
    EXPECT_TRUE(taken().empty());

    const double inf = std::numeric_limits<double>::infinity();
    // Accepted volumes are rounded to the player's steps and clamped, so 0.33 becomes 0.35 and
    // infinity becomes 1. Only NaN is refused, with InvalidArgs.
    const struct {
        double requested;
        double volume; // -1: refused
    } volumes[] = {{0.33, 0.35}, {-0.2, 0.0}, {1.7, 1.0}, {inf, 1.0}, {-inf, 0.0}, {std::nan(""), -1.0}};
    for (const auto& v : volumes) {
        const std::string error = setVolume(v.requested);
        const std::vector<MediaCommand>& got = taken();
        if (v.volume < 0) {
            EXPECT_EQ(error, SD_BUS_ERROR_INVALID_ARGS) << v.requested;
            EXPECT_TRUE(got.empty()) << v.requested;
            continue;
        }
        EXPECT_EQ(error, "") << v.requested;
        // Each accepted write queues exactly one SetVolume command carrying the stepped value.
        ASSERT_EQ(got.size(), 1u) << v.requested;
        EXPECT_EQ(got[0].kind, MediaCommand::SetVolume);
        EXPECT_DOUBLE_EQ(got[0].volume, v.volume) << v.requested;
    }
}

TEST_F(MprisServiceTest, AFloodOfCallsIsAnsweredAndCappedWhileTheMainThreadIsAway) {
    // All 3000 calls are sent before any reply is read, and nobody takes commands meanwhile.
    constexpr int flood = 3000;
    int replies = 0, errors = 0;
    struct Counts {
        int* replies;
        int* errors;
    } counts{&replies, &errors};
    // Counts every reply and, among them, the error replies. counts lives on the test's stack and
    // outlives the pump below.
    auto onReply = [](sd_bus_message* m, void* userdata, sd_bus_error*) -> int {
        Counts* c = static_cast<Counts*>(userdata);
        ++*c->replies;
        if (sd_bus_message_is_method_error(m, nullptr))
            ++*c->errors;
        return 0;
    };
    // Even i sends Seek with an offset of i microseconds and odd i sends Next, so the queue should
    // start with SeekBy and then Next.
    for (int i = 0; i < flood; ++i)
        ASSERT_GE(sd_bus_call_method_async(client, nullptr, busName.c_str(), path, playerInterface,
                                           i % 2 ? "Next" : "Seek", onReply, &counts, i % 2 ? "" : "x",
                                           int64_t(i)),
                  0);
    // Every call must be answered even though the queue fills. With errors at 0, the overflow is
    // dropped without refusing any call.
    ASSERT_TRUE(pumpUntil([&] { return replies == flood; })) << replies << " of " << flood << " answered";
    EXPECT_EQ(errors, 0);

    // Nobody took commands meanwhile: the queue kept the first ones and dropped the rest.
    const std::vector<MediaCommand>& got = taken();
    // Exactly maxQueued commands survive. They are the earliest ones, since later calls did not
    // displace them.
    ASSERT_EQ(got.size(), MprisService::maxQueued);
    EXPECT_EQ(got[0].kind, MediaCommand::SeekBy);
    EXPECT_EQ(got[1].kind, MediaCommand::Next);
    // The service still answers, and queues again once the main thread has taken them.
    EXPECT_EQ(stringProperty(playerInterface, "PlaybackStatus"), "Stopped");
    // Once the take has emptied the queue, a new call is queued again.
    EXPECT_EQ(call("Stop", ""), "");
    ASSERT_EQ(taken().size(), 1u);
    EXPECT_EQ(commands[0].kind, MediaCommand::Stop);
}

TEST_F(MprisServiceTest, ChangesAreAnnouncedAndSeeksSignalled) {
    std::vector<std::string> changed; // property names from PropertiesChanged, in order
    std::vector<int64_t> seeked;
    struct Seen {
        std::vector<std::string>* changed;
        std::vector<int64_t>* seeked;
    } seen{&changed, &seeked};
    // Reads the interface name, then takes only each key of the changed-properties dictionary and
    // skips its value. Invalidated names are never read.
    auto onChange = [](sd_bus_message* m, void* userdata, sd_bus_error*) -> int {
        Seen* s = static_cast<Seen*>(userdata);
        const char* interface = nullptr;
        sd_bus_message_read(m, "s", &interface);
        sd_bus_message_enter_container(m, 'a', "{sv}");
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* name = nullptr;
            sd_bus_message_read(m, "s", &name);
            s->changed->push_back(name);
            sd_bus_message_skip(m, "v");
            sd_bus_message_exit_container(m);
        }
        return 0;
    };
    auto onSeeked = [](sd_bus_message* m, void* userdata, sd_bus_error*) -> int {
        int64_t position = 0;
        sd_bus_message_read(m, "x", &position);
        static_cast<Seen*>(userdata)->seeked->push_back(position);
        return 0;
    };
    // Both matches are installed before the first publish, so no signal from it can be missed.
    ASSERT_GE(sd_bus_match_signal(client, nullptr, busName.c_str(), path, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged", onChange, &seen),
              0);
    ASSERT_GE(sd_bus_match_signal(client, nullptr, busName.c_str(), path, playerInterface, "Seeked", onSeeked, &seen),
              0);
    auto has = [&](const std::string& name) {
        for (const std::string& c : changed)
            if (c == name)
                return true;
        return false;
    };

    MediaSnapshot s = playingSnapshot();
    service->publish(s);
    // Status, metadata and volume all differ from the stopped defaults, so all three are
    // announced.
    ASSERT_TRUE(pumpUntil([&] { return has("PlaybackStatus") && has("Metadata") && has("Volume"); }));

    changed.clear();
    s.volume = 0.4;
    // Only the volume differs from the previous publish.
    service->publish(s);
    ASSERT_TRUE(pumpUntil([&] { return has("Volume"); }));
    EXPECT_FALSE(has("Metadata")) << "only what changed is announced";

    changed.clear();
    // A new entry replaces the whole track, so Metadata is announced.
    s.track = MediaTrack();
    s.track.entry = 4;
    s.track.trackId = mediaTrackId(4);
    s.track.title = "Second";
    service->publish(s);
    ASSERT_TRUE(pumpUntil([&] { return has("Metadata"); }));

    // A changed seeks count emits Seeked with the snapshot's positionUs, here 60000000.
    s.seeks = 1;
    s.positionUs = 60000000;
    service->publish(s);
    ASSERT_TRUE(pumpUntil([&] { return !seeked.empty(); }));
    EXPECT_EQ(seeked[0], 60000000);
}

TEST_F(MprisServiceTest, ASecondPlayerOnTheBusTakesAnInstanceName) {
    // The fixture's service already holds the name. The second gets it with .instance and its own
    // process id appended.
    MprisService second("Another disk");
    ASSERT_TRUE(second.start("musicdisktest", daemon.address));
    ASSERT_TRUE(second.waitUntilSettled(30s));
    EXPECT_EQ(second.busName, busName + ".instance" + std::to_string(getpid()));
    // Identity is read through busName, which still belongs to the fixture's service.
    EXPECT_EQ(stringProperty(rootInterface, "Identity"), "Test disk") << "the first keeps its name";
}

TEST(MprisServiceWithoutBus, NoNameIsHadAndNothingIsQueued) {
    MprisService service("Test disk");
    // start succeeds even though the address leads nowhere. The failure shows only as
    // waitUntilSettled returning false and busName staying empty.
    ASSERT_TRUE(service.start("musicdisktest", "unix:path=/nonexistent/musicdisk-test-bus"));
    EXPECT_FALSE(service.waitUntilSettled(30s));
    EXPECT_EQ(service.busName, "");
    service.publish(playingSnapshot()); // harmless
    std::vector<MediaCommand> commands;
    // With no bus, no calls arrive, so the take finds nothing.
    service.takeCommands(commands);
    EXPECT_TRUE(commands.empty());
}
