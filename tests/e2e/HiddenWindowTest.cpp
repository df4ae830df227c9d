// The music disk with its window unmapped, as a minimised window is: it draws no frame
// (the frame count it logs when the window goes and comes back is the same), while the
// sound, captured by SDL's disk driver, plays on and the next track follows by itself.
// Mapped again, its first picture already shows the track that plays now.
#include "support/AudioFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <thread>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

constexpr int sampleRate = 48000; // the sound layer's output rate

double captureSeconds(const std::string& raw) { return double(readFile(raw).size()) / 4 / sampleRate; }

// Frequency of the captured left channel between two times (seconds).
double captureTone(const std::string& raw, double from, double to) {
    const std::string data = readFile(raw);
    const size_t frames = data.size() / 4;
    const size_t a = std::min(frames, static_cast<size_t>(from * sampleRate));
    const size_t b = std::min(frames, static_cast<size_t>(to * sampleRate));
    const int16_t* s = reinterpret_cast<const int16_t*>(data.data());
    std::vector<float> left;
    for (size_t i = a; i < b; ++i)
        left.push_back(s[2 * i] / 32768.0f);
    return toneFrequency(left, sampleRate);
}

const char* const catalogue = R"(<?xml version="1.0" ?>
<compilation>
    <title>Hidden Hours</title>
    <version>1.0</version>
    <releasedate>2026-12-10</releasedate>
    <path>hidden</path>
    <parts>
        <part index="1">
            <title>Away</title>
            <path>away</path>
            <tracks>
                <track index="1">
                    <title>Short One</title>
                    <duration>8</duration>
                    <filename>01-short.wav</filename>
                    <infofile>01-short.txt</infofile>
                    <artist><name>Tone Maker</name></artist>
                </track>
                <track index="2">
                    <title>Long One</title>
                    <duration>60</duration>
                    <filename>02-long.wav</filename>
                    <infofile>02-long.txt</infofile>
                    <artist><name>Tone Maker</name></artist>
                </track>
            </tracks>
        </part>
    </parts>
</compilation>
)";

// The frame count of the first log line that starts with prefix, "" when there is none.
std::string frameOf(const std::string& log, const std::string& prefix) {
    std::smatch match;
    if (!std::regex_search(log, match, std::regex(prefix + "([0-9]+):")))
        return "";
    return match[1];
}

} // namespace

TEST(HiddenWindow, DrawsNothingWhilePlayingOnToTheNextTrackAndShowsItWhenMappedAgain) {
    XvfbSession xvfb;
    ASSERT_TRUE(xvfb.start());
    TempDir dir;
    ASSERT_TRUE(fileExists(std::string(MUSICDISK_DEMO_DIR) + "/velmora2.xml")) << "demo compilation missing";
    for (const char* name : {"about.txt", "names.txt", "default.txt", "data"})
        ASSERT_TRUE(shareInto(std::string(MUSICDISK_DEMO_DIR) + "/" + name, dir.path())) << name;
    writeFile(dir.file("velmora2.xml"), catalogue);
    const std::string music = dir.file("compilations/hidden/away");
    makeDirs(music);
    ASSERT_TRUE(writeSineWav(music + "/01-short.wav", 8.0, sampleRate, 2, 440.0, 0.5));
    ASSERT_TRUE(writeSineWav(music + "/02-long.wav", 60.0, sampleRate, 2, 660.0, 0.5));
    writeFile(music + "/01-short.txt", "the short one");
    writeFile(music + "/02-long.txt", "the long one");

    ProgramRun program;
    const std::string capture = dir.file("audio.raw"), log = dir.file("log.html");
    ASSERT_TRUE(program.start(dir.path(), {"-skipintro"},
                              {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture,
                               "SDL_DISKAUDIODELAY=21"})); // 1024 frames at 48 kHz: real time
    ASSERT_FALSE(program.waitForWindow().empty()) << readFile(dir.file("stdout.txt"));
    ASSERT_TRUE(waitForText(log, " --- Application started ---"));
    program.moveMouse(5, 5); // away from every button and row: nothing hovers
    program.key("Return");   // plays the selection, the first track
    ASSERT_TRUE(waitForText(log, "01-short.wav' successfully loaded!", 30s)) << readFile(log);
    std::this_thread::sleep_for(500ms);
    // The track list's box in the 1280 x 720 window.
    const std::string listBox = "440x336+127+90";
    ASSERT_TRUE(program.screenshot(dir.file("before.png")));

    ASSERT_EQ(runCommand("xdotool windowunmap --sync " + program.window), 0);
    ASSERT_TRUE(waitForText(log, "Window hidden after frame ", 30s)) << readFile(log);
    const double hiddenAt = captureSeconds(capture);
    // The first track ends and the second follows, unseen; it is heard for a second.
    ASSERT_TRUE(waitForText(log, "02-long.wav' successfully loaded!", 60s)) << readFile(log);
    const double secondAt = captureSeconds(capture);
    for (auto end = std::chrono::steady_clock::now() + 30s;
         captureSeconds(capture) < secondAt + 1.5 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(50ms);
    const double mappedAt = captureSeconds(capture);
    ASSERT_GE(mappedAt, secondAt + 1.5);
    ASSERT_EQ(runCommand("xdotool windowmap --sync " + program.window), 0);
    ASSERT_TRUE(waitForText(log, "Window shown after frame ", 30s)) << readFile(log);

    // No frame was drawn while the window was away, and the track changed meanwhile.
    const std::string text = readFile(log);
    const std::string hiddenFrame = frameOf(text, "Window hidden after frame ");
    EXPECT_FALSE(hiddenFrame.empty());
    EXPECT_EQ(frameOf(text, "Window shown after frame "), hiddenFrame) << text;
    const size_t hiddenLine = text.find("Window hidden after frame "), secondLine = text.find("02-long.wav'"),
                 shownLine = text.find("Window shown after frame ");
    EXPECT_LT(hiddenLine, secondLine);
    EXPECT_LT(secondLine, shownLine);
    // The console's focus lines are as they were.
    const std::string out = readFile(dir.file("stdout.txt"));
    EXPECT_NE(out.find("app lost active focus"), std::string::npos) << out;
    EXPECT_NE(out.find("app gained active focus"), std::string::npos) << out;

    // What was heard while hidden: the first track, then the second.
    EXPECT_NEAR(captureTone(capture, hiddenAt, hiddenAt + 0.3), 440.0, 5.0);
    EXPECT_NEAR(captureTone(capture, mappedAt - 1.0, mappedAt), 660.0, 5.0);

    // Shown again, the picture is the current one from the first: the list has moved to
    // the second track, and a second later it still shows the same.
    bool drawn = false;
    for (auto end = std::chrono::steady_clock::now() + 30s; !drawn && std::chrono::steady_clock::now() < end;) {
        std::string mean;
        drawn = program.screenshot(dir.file("after.png")) &&
                runCommand("convert '" + dir.file("after.png") + "' -colorspace gray -format '%[fx:mean]' info:",
                           &mean) == 0 &&
                !mean.empty() && std::stod(mean) > 0.02;
        if (!drawn)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(drawn);
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(program.screenshot(dir.file("later.png")));
    auto differing = [&](const std::string& a, const std::string& b) {
        std::string pixels;
        runCommand("compare -metric AE -fuzz 3% '" + dir.file(a) + "[" + listBox + "]' '" + dir.file(b) + "[" +
                       listBox + "]' null: 2>&1",
                   &pixels);
        return pixels;
    };
    EXPECT_NE(differing("before.png", "after.png"), "0") << "the list still shows the first track";
    EXPECT_EQ(differing("after.png", "later.png"), "0") << "the first picture after showing was not current";

    program.closeWindow();
    ASSERT_TRUE(program.waitForExit(20s));
    EXPECT_EQ(program.exitStatus(), 0);
}
