// A disk made by the disk tool from the demo compilation's music folder: the tool's own
// check passes it, and the music disk started in it plays every track, under a private
// X server with the sound captured by SDL's disk driver, and ends cleanly. On the way
// the track list scrolls down, and nothing of it shows above the list's window.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <regex>
#include <thread>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

constexpr int sampleRate = 48000; // the sound layer's output rate

double captureLevel(const std::string& raw, double from, double to) {
    const std::string data = readFile(raw);
    const size_t frames = data.size() / 4;
    const size_t a = std::min(frames, static_cast<size_t>(std::max(0.0, from) * sampleRate));
    const size_t b = std::min(frames, static_cast<size_t>(to * sampleRate));
    if (b <= a)
        return 0.0;
    const int16_t* s = reinterpret_cast<const int16_t*>(data.data());
    double sum = 0;
    for (size_t i = a * 2; i < b * 2; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double((b - a) * 2)) / 32768.0;
}

double captureSeconds(const std::string& raw) { return double(readFile(raw).size()) / 4 / sampleRate; }

std::vector<std::string> loaded(const std::string& log) {
    std::vector<std::string> files;
    const std::regex line("MESSAGE: '([^']*)' successfully loaded!");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        files.push_back((*it)[1]);
    return files;
}

} // namespace

TEST(NewDisk, MadeFromTheDemosMusicItChecksCleanAndPlaysEveryTrack) {
    const std::string tool = MUSICDISK_DISKTOOL;
    TempDir dir;
    const std::string disk = dir.file("harbour");
    std::string out;
    ASSERT_EQ(runCommand("'" + tool + "' new '" + std::string(MUSICDISK_DEMO_DIR) +
                             "/compilations/velmora2' '" + disk + "' --title 'Harbour Nights' 2>&1",
                         &out),
              0)
        << out;
    out.clear();
    ASSERT_EQ(runCommand("'" + tool + "' check '" + disk + "'", &out), 0) << out;
    EXPECT_NE(out.find("check: no problems"), std::string::npos) << out;

    XvfbSession xvfb;
    ASSERT_TRUE(xvfb.start());
    ProgramRun program;
    const std::string capture = dir.file("audio.raw");
    ASSERT_TRUE(program.start(disk, {"-skipintro"},
                              {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture,
                               "SDL_DISKAUDIODELAY=21"})); // 1024 frames at 48 kHz: real time
    ASSERT_FALSE(program.waitForWindow().empty()) << readFile(disk + "/stdout.txt");
    const std::string log = disk + "/log.html";
    ASSERT_TRUE(waitForText(log, " --- Application started ---"));
    program.moveMouse(5, 5); // away from every button: nothing hovers
    // Above the list's window, left of the button panel (design x 190..255, y 860..945,
    // in the default 1280 x 720 window).
    const std::string region = "43x57+127+90";

    // Return plays the selection, the first track; Right steps on through the list.
    const char* const expected[] = {"01-part1/01-", "01-part1/02-", "01-part1/03-", "01-part1/04-", "01-part1/05-",
                                    "02-part2/01-", "02-part2/02-", "02-part2/03-", "02-part2/04-"};
    for (size_t k = 0; k < 9; ++k) {
        SCOPED_TRACE(expected[k]);
        program.key(k == 0 ? "Return" : "Right");
        bool started = false;
        for (auto end = std::chrono::steady_clock::now() + 20s; !started && std::chrono::steady_clock::now() < end;) {
            started = loaded(readFile(log)).size() > k;
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(started) << readFile(log);
        const std::string file = loaded(readFile(log))[k];
        EXPECT_NE(file.find("compilations/harbour-nights/" + std::string(expected[k])), std::string::npos) << file;
        // The file is logged as loaded before its channel starts: a moment later it is
        // heard, over the last one's fade-out on a quiet machine; a busy one takes longer.
        std::this_thread::sleep_for(1500ms);
        bool heard = false;
        for (auto end = std::chrono::steady_clock::now() + 20s; !heard && std::chrono::steady_clock::now() < end;) {
            const double now = captureSeconds(capture);
            heard = now >= 0.5 && captureLevel(capture, now - 0.5, now) > 0.01;
            if (!heard)
                std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(heard) << "track " << k + 1 << " is heard";
        // With the first track heard the player screen is surely drawn, its list not
        // yet scrolled: the picture above the window to compare with. (Taken a second
        // after start it was, on a busy machine, sometimes the blank window.)
        if (k == 0)
            ASSERT_TRUE(program.screenshot(dir.file("top.png")));
    }

    // The selection is the ninth entry: the list has scrolled, and its rows above the
    // window stay hidden under the overlay.
    ASSERT_TRUE(program.screenshot(dir.file("scrolled.png")));
    std::string differing;
    runCommand("compare -metric AE -fuzz 3% '" + dir.file("top.png") + "[" + region + "]' '" +
                   dir.file("scrolled.png") + "[" + region + "]' null: 2>&1",
               &differing);
    EXPECT_EQ(differing, "0") << "list rows show above the list's window";

    program.key("alt+F4");
    ASSERT_TRUE(program.waitForExit(programExitWait));
    EXPECT_EQ(program.exitStatus(), 0);
    const std::string text = readFile(log);
    EXPECT_NE(text.find("</body>\n</html>"), std::string::npos);
    EXPECT_EQ(text.find(" ERROR:"), std::string::npos) << text;
}
