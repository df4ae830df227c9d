// The music disk steered through the desktop's media controls: a session bus of the
// test's own, the program under Xvfb with SDL's disk audio, and playerctl (or a bus
// client of the test's) asking and calling as a desktop would.
#include "MusicDiskSession.h"

#include "app/MediaState.h"

#include <systemd/sd-bus.h>

#include <csignal>
#include <limits>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// The name the program takes on the test's bus. launchOnBus waits for the log line that quotes it,
// and BusClient calls and the dbus-send Quit address it.
const std::string mprisName = "org.mpris.MediaPlayer2.musicdisk";
constexpr const char* mprisPath = "/org/mpris/MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";

// Every helper below reaches the program through bus.address, so each test calls launchOnBus
// before any ctl or BusClient.
struct MediaControlsTest : MusicDiskTest {
    SessionBus bus;

    void launchOnBus(const std::vector<std::string>& args) {
        ASSERT_TRUE(bus.start()) << "dbus-daemon missing?";
        // The same disk-audio settings as the fixture's launch, plus the test's own bus address,
        // so the program offers its controls there and not on the desktop's bus.
        ASSERT_TRUE(program.start(dir.path(), args,
                                  {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture(),
                                   "SDL_DISKAUDIODELAY=21", "DBUS_SESSION_BUS_ADDRESS=" + bus.address}));
        ASSERT_FALSE(program.waitForWindow().empty()) << readFile(dir.file("stdout.txt"));
        // Until this line is logged, playerctl finds no musicdisk player and answers empty. The
        // first status check depends on waiting for it.
        ASSERT_TRUE(waitForLogCount("Media controls: offered on the session bus as '" + mprisName + "'", 1, 30s))
            << log();
    }

    // playerctl's answer about the music disk, without the trailing line break.
    std::string ctl(const std::string& arguments) {
        std::string out;
        // playerctl's complaints go to stderr and are discarded, so out holds only the answer. A
        // failed query leaves it empty.
        runCommand("DBUS_SESSION_BUS_ADDRESS='" + bus.address + "' playerctl --player=musicdisk " + arguments +
                       " 2>/dev/null",
                   &out);
        // Any run of trailing line breaks is stripped, so "Playing\r\n" compares equal to
        // "Playing".
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    // Asks playerctl until the answer passes the check (or a generous time is up);
    // returns the last answer.
    std::string ctlUntil(const std::string& arguments, const std::function<bool(const std::string&)>& check,
                         std::chrono::milliseconds timeout = 30s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::string answer = ctl(arguments);
        // The check runs before the deadline is looked at, so an answer that passes at once
        // returns without sleeping. On timeout the failing answer is returned for the EXPECT to
        // print.
        while (!check(answer) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(100ms);
            answer = ctl(arguments);
        }
        return answer;
    }

    std::string ctlUntilEquals(const std::string& arguments, const std::string& expected) {
        return ctlUntil(arguments, [&](const std::string& a) { return a == expected; });
    }

    double position() {
        const std::string p = ctl("position");
        // -1.0 means no answer. Otherwise playerctl's seconds are parsed, e.g. "12.500000" gives
        // 12.5.
        return p.empty() ? -1.0 : std::stod(p);
    }

    // Waits until the capture holds `seconds` more of sound than now: time has passed
    // for the program, however slowly this machine runs.
    bool waitForMoreSound(double seconds) {
        // captureSeconds counts 4 bytes a frame at 48000 frames a second, so 192000 bytes are 1 s.
        // Because the disk driver writes at the program's pace, the capture grows only as the
        // program runs.
        const double until = captureSeconds(capture()) + seconds;
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (captureSeconds(capture()) < until) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    std::string metadataLine() {
        // Five fields joined by '|' in one query, so a single comparison checks them all. The
        // track id comes back in single quotes, as the expectations show.
        return ctl("metadata --format '{{mpris:trackid}}|{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|"
                   "{{mpris:artUrl}}'");
    }

    // The metadata's art URL must point at the picture in the working folder, not at the demo
    // compilation's own folder.
    std::string artUrl() { return fileUrl(dir.path() + "/data/velmora2.png"); }
};

// A bus client of the test's own, for the calls playerctl never makes.
struct BusClient {
    // Stays nullptr when any step of connecting fails; the test asserts on it before calling.
    sd_bus* bus = nullptr;
    explicit BusClient(const std::string& address) {
        // The chain stops at the first failing step. sd_bus_flush_close_unref returns NULL, so bus
        // ends up null and the destructor is handed null.
        if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 ||
            sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0)
            bus = sd_bus_flush_close_unref(bus);
    }
    ~BusClient() { sd_bus_flush_close_unref(bus); }

    // The error name of a Player call, "" when it succeeded.
    template <typename... Args>
    std::string call(const char* member, const char* types, Args... args) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // The reply is not kept, only the error. The values go through sd-bus's variadic
        // arguments, so each must match its signature letter: "ox" takes a const char* path and an
        // int64_t.
        const int r = sd_bus_call_method(bus, mprisName.c_str(), mprisPath, playerInterface, member, &error, nullptr,
                                         types, args...);
        // "failed" covers an error that carries no name, so a failure never reads as the empty
        // success.
        const std::string name = r < 0 ? (error.name ? error.name : "failed") : "";
        sd_bus_error_free(&error);
        return name;
    }

    std::string setVolume(double volume) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r =
            sd_bus_set_property(bus, mprisName.c_str(), mprisPath, playerInterface, "Volume", &error, "d", volume);
        const std::string name = r < 0 ? (error.name ? error.name : "failed") : "";
        sd_bus_error_free(&error);
        return name;
    }
};

} // namespace

TEST_F(MediaControlsTest, PlayerctlShowsAndSteersWhatPlays) {
    launchOnBus({"-skipintro"});
    EXPECT_EQ(ctl("status"), "Stopped");

    ctl("play");
    ASSERT_TRUE(waitForLoads(1));
    EXPECT_NE(lastLoaded().find("part1/01-glass-harbour"), std::string::npos) << lastLoaded();
    EXPECT_EQ(ctlUntilEquals("status", "Playing"), "Playing");
    // The track id is polled until it is non-empty, since metadata may appear after the status
    // already reads Playing.
    EXPECT_EQ(ctlUntil("metadata --format '{{mpris:trackid}}'", [](const std::string& a) { return !a.empty(); }),
              "'/musicdisk/track/0'");
    EXPECT_EQ(metadataLine(), "'/musicdisk/track/0'|Glass Harbour|Synth Unit|The Velmora Volume 2|" + artUrl());
    // The "0" prefix turns an empty answer into 0 instead of letting stoll throw.
    EXPECT_GT(std::stoll("0" + ctl("metadata mpris:length")), 0) << "the length in microseconds";
    ASSERT_GE(std::stod(ctlUntil("position", [](const std::string& a) { return !a.empty() && std::stod(a) >= 1.0; })),
              1.0)
        << "the position moves";

    // Pause: the position stands still while a second of silence is captured.
    ctl("play-pause");
    EXPECT_EQ(ctlUntilEquals("status", "Paused"), "Paused");
    // Taken once the status reads Paused. The position must then stay within 0.05 s while 1.5 s of
    // new capture accumulates.
    const double held = position();
    ASSERT_TRUE(waitForMoreSound(1.5));
    EXPECT_NEAR(position(), held, 0.05) << "a paused track keeps its place";
    const double now = captureSeconds(capture());
    // RMS over the capture's last second, all of it written after the pause.
    EXPECT_LT(captureLevel(capture(), now - 1.0, now), 0.001) << "paused music is silent";
    ctl("play-pause");
    EXPECT_EQ(ctlUntilEquals("status", "Playing"), "Playing");
    EXPECT_GT(std::stod(ctlUntil("position", [&](const std::string& a) { return !a.empty() && std::stod(a) > held + 0.5; })),
              held + 0.5)
        << "it goes on from where it stopped";

    // A position asked for is reached, and announced with Seeked.
    const std::string monitorPid = dir.file("monitor.pid");
    // dbus-monitor runs in the background, its signals going to seeked.txt and its pid ($!) to a
    // file, so it can be stopped once Seeked is seen.
    runCommand("DBUS_SESSION_BUS_ADDRESS='" + bus.address +
               "' dbus-monitor \"type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked'\" > '" +
               dir.file("seeked.txt") + "' 2>/dev/null & echo $! > '" + monitorPid + "'");
    // dbus-monitor prints its NameAcquired on connecting, so a Seeked sent after this point cannot
    // be missed.
    ASSERT_TRUE(waitForText(dir.file("seeked.txt"), "NameAcquired", 30s)) << "the monitor is listening";
    ctl("position 30");
    // Polls until playback reaches 30 s. The upper bound of 45 shows it landed near the sought
    // place, not further on.
    const double sought = std::stod(ctlUntil("position", [](const std::string& a) { return !a.empty() && std::stod(a) >= 30.0; }));
    EXPECT_GE(sought, 30.0);
    EXPECT_LT(sought, 45.0);
    EXPECT_TRUE(waitForText(dir.file("seeked.txt"), "member=Seeked", 30s)) << readFile(dir.file("seeked.txt"));
    const std::string pid = readFile(monitorPid);
    // Stopped only if a pid was written; an empty file leaves nothing to kill.
    if (!pid.empty())
        ::kill(static_cast<pid_t>(std::stoi(pid)), SIGTERM);

    ctl("next");
    ASSERT_TRUE(waitForLoads(2));
    EXPECT_EQ(ctlUntilEquals("metadata --format '{{mpris:trackid}}'", "'/musicdisk/track/1'"), "'/musicdisk/track/1'");
    EXPECT_EQ(metadataLine(), "'/musicdisk/track/1'|Through Amber|Pattern Engine|The Velmora Volume 2|" + artUrl());

    ctl("volume 0.5");
    EXPECT_EQ(ctlUntilEquals("volume", "0.500000"), "0.500000");
    ctl("volume 0.33"); // between two of the player's steps
    // 0.33 comes back as 0.35, the step the player settles on.
    EXPECT_EQ(ctlUntilEquals("volume", "0.350000"), "0.350000");

    ctl("stop");
    EXPECT_EQ(ctlUntilEquals("status", "Stopped"), "Stopped");
    // Stopped means no current track, so playerctl prints no track id.
    EXPECT_EQ(ctl("metadata --format '{{mpris:trackid}}'"), "") << "nothing plays: no metadata";

    // Quit ends the program through the exit fade, as the exit button does.
    EXPECT_EQ(runCommand("DBUS_SESSION_BUS_ADDRESS='" + bus.address + "' dbus-send --session --print-reply --dest=" +
                         mprisName + " /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit >/dev/null 2>&1"),
              0);
    ASSERT_TRUE(program.waitForExit(30s));
    EXPECT_EQ(program.exitStatus(), 0);
    // The log's closing tags appear only when the program wrote it to its end on exiting.
    EXPECT_NE(log().find("</body>\n</html>"), std::string::npos);
}

TEST_F(MediaControlsTest, CallsNoPoliteClientMakesLeaveTheMusicPlaying) {
    launchOnBus({"-skipintro"});
    BusClient client(bus.address);
    ASSERT_NE(client.bus, nullptr);
    ASSERT_EQ(client.call("Play", ""), "");
    ASSERT_TRUE(waitForLoads(1));
    ASSERT_GE(std::stod(ctlUntil("position", [](const std::string& a) { return !a.empty() && std::stod(a) >= 2.0; })),
              2.0);

    // Positions for another entry, before the start or past any end change nothing.
    const int64_t huge = std::numeric_limits<int64_t>::max();
    // A track id other than the one playing, the NoTrack path, a negative position, and both int64
    // extremes. Each call must be answered without an error while changing nothing.
    const struct {
        const char* trackId;
        int64_t position;
    } refused[] = {
        {"/musicdisk/track/5", 0},
        {"/org/mpris/MediaPlayer2/TrackList/NoTrack", 0},
        {"/musicdisk/track/0", -1000000},
        {"/musicdisk/track/0", huge},
        {"/musicdisk/track/0", std::numeric_limits<int64_t>::min()},
    };
    for (const auto& r : refused)
        EXPECT_EQ(client.call("SetPosition", "ox", r.trackId, r.position), "") << r.trackId << " " << r.position;
    // "sx" sends a string where an object path is expected, and the program answers with an error.
    EXPECT_NE(client.call("SetPosition", "sx", "/musicdisk/track/0", int64_t(0)), "") << "a string is no track id";
    const double before = position();
    ASSERT_TRUE(waitForMoreSound(1.0)); // every refused call has long been taken by a frame
    EXPECT_GT(position(), before) << "still playing on, not sought to the start";
    EXPECT_EQ(ctl("metadata --format '{{mpris:trackid}}'"), "'/musicdisk/track/0'");

    // Volumes outside 0..1 land on its ends; not a number is refused.
    EXPECT_EQ(client.setVolume(5.0), "");
    EXPECT_EQ(ctlUntilEquals("volume", "1.000000"), "1.000000");
    EXPECT_EQ(client.setVolume(-3.0), "");
    EXPECT_EQ(ctlUntilEquals("volume", "0.000000"), "0.000000");
    // NaN cannot land on either end, so it is the one Volume value answered with InvalidArgs.
    EXPECT_EQ(client.setVolume(std::nan("")), SD_BUS_ERROR_INVALID_ARGS);
    EXPECT_EQ(client.setVolume(0.8), "");
    EXPECT_EQ(ctlUntilEquals("volume", "0.800000"), "0.800000");

    // A flood of seeks far past the start and the end, and of volume changes: every call
    // is answered and the music goes on.
    constexpr int flood = 2000;
    int replies = 0;
    // Capture-free, so it converts to sd-bus's handler pointer. userdata is &replies, counted as
    // each reply is dispatched.
    auto onReply = [](sd_bus_message*, void* userdata, sd_bus_error*) -> int {
        ++*static_cast<int*>(userdata);
        return 0;
    };
    for (int i = 0; i < flood; ++i) {
        // Odd calls seek by int64 min, even ones by -1000 µs. Both point before the start, and the
        // track must stay track 0.
        const int64_t offset = i % 2 ? std::numeric_limits<int64_t>::min() : -1000;
        ASSERT_GE(sd_bus_call_method_async(client.bus, nullptr, mprisName.c_str(), mprisPath, playerInterface, "Seek",
                                           onReply, &replies, "x", offset),
                  0);
    }
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (replies < flood && std::chrono::steady_clock::now() < end) {
        // Dispatches every message ready now, then waits up to 100000 µs (0.1 s) for more while
        // replies are missing.
        while (sd_bus_process(client.bus, nullptr) > 0) {
        }
        if (replies < flood)
            sd_bus_wait(client.bus, 100000);
    }
    EXPECT_EQ(replies, flood);
    EXPECT_TRUE(program.running());
    EXPECT_EQ(ctl("status"), "Playing");
    const double afterFlood = position();
    ASSERT_TRUE(waitForMoreSound(1.0));
    EXPECT_GT(position(), afterFlood) << "the frames and the sound went on";
    const double now = captureSeconds(capture());
    EXPECT_GT(captureLevel(capture(), now - 1.0, now), 0.01) << "the music is heard";
    EXPECT_EQ(ctl("metadata --format '{{mpris:trackid}}'"), "'/musicdisk/track/0'") << "seeks to the start stay in it";

    exitThroughButton();
}

TEST_F(MediaControlsTest, TheWaitingScreenTakesPlayAsItsSpace) {
    // -pause starts on the waiting screen, which takes play as its space key.
    launchOnBus({"-pause", "-skipintro"});
    // Because next is ignored here, the first load is still track 01.
    ctl("next"); // the waiting screen has no next
    ctl("play");
    ASSERT_TRUE(waitForLoads(1));
    EXPECT_NE(lastLoaded().find("part1/01-glass-harbour"), std::string::npos) << lastLoaded();
    EXPECT_EQ(ctlUntilEquals("status", "Playing"), "Playing");
    exitThroughButton();
}

TEST_F(MediaControlsTest, QuitDuringTheIntroEndsTheProgramAtOnce) {
    launchOnBus({});
    ASSERT_TRUE(waitForLoads(1)); // the first track plays under the intro
    EXPECT_EQ(ctlUntilEquals("status", "Playing"), "Playing");
    EXPECT_EQ(runCommand("DBUS_SESSION_BUS_ADDRESS='" + bus.address + "' dbus-send --session --print-reply --dest=" +
                         mprisName + " /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit >/dev/null 2>&1"),
              0);
    ASSERT_TRUE(program.waitForExit(30s));
    EXPECT_EQ(program.exitStatus(), 0);
    EXPECT_NE(log().find("</body>\n</html>"), std::string::npos);
}

TEST_F(MusicDiskTest, WithoutASessionBusOneEntrySaysSoAndTheMusicPlays) {
    launch({"-skipintro"}); // the fixture gives the program no bus
    ASSERT_TRUE(waitUntilDrawn());
    program.key("Return");
    ASSERT_TRUE(waitForLoads(1));
    // Exactly one such line, however often the program would reach for the bus.
    EXPECT_EQ(countOf(log(), "Media controls: no session bus"), 1) << log();
    exitThroughButton();
}
