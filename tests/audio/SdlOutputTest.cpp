// End to end through SDL's audio device: SDL's disk driver writes exactly the stream a
// listener would hear into a file, which the test then reads back and measures.

#include "audio/SoundSystem.h"
#include "engine/HtmlLog.h"
#include "support/AudioFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace testing_support;

TEST(SdlOutput, DiskDriverCapturesTheToneWithoutGaps) {
    TempDir dir;
    logOpen(dir.file("log.html"), "Sound test", "", "audio_tests");
    std::string capture = dir.file("out.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "21", 1); // 1024 frames at 48 kHz: real time
    ASSERT_TRUE(writeSineWav(dir.file("tone.wav"), 1.5, 44100, 2, 1000.0, 0.5));
    uint64_t underruns = 0;
    {
        SoundSystem sound(OutputType::Device);
        ASSERT_TRUE(sound.init());
        EXPECT_EQ(sound.numDrivers, 1);
        EXPECT_STREQ(sound.driverName, "SDL audio (disk)");
        EXPECT_EQ(sound.system->outputType(), OutputType::Device);
        sound.playFileAsync(dir.file("tone.wav"));
        auto begin = std::chrono::steady_clock::now(), before = begin;
        while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(8)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            // The fades move with the time that passed, as the program's frames do.
            const auto now = std::chrono::steady_clock::now();
            sound.update(std::chrono::duration<double, std::milli>(now - before).count());
            before = now;
            if (sound.started && !sound.loading && !sound.playing)
                break;
        }
        EXPECT_TRUE(sound.started);
        EXPECT_FALSE(sound.playing);
        underruns = sound.system->underrunCount();
    } // closes the device: the capture file is complete
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
    EXPECT_EQ(readFile(dir.file("log.html")).find("No sound device"), std::string::npos);
    logClose();
    EXPECT_EQ(underruns, 0u);

    std::string raw = readFile(capture);
    ASSERT_GT(raw.size(), 48000u * 4);
    std::vector<float> left(raw.size() / 4);
    for (size_t i = 0; i < left.size(); ++i) {
        int16_t sample;
        std::memcpy(&sample, raw.data() + i * 4, sizeof sample);
        left[i] = sample / 32768.0f;
    }
    size_t first = firstLoudSample(left, 0.001f);
    ASSERT_LT(first, left.size());
    std::vector<float> reversed(left.rbegin(), left.rend());
    size_t last = left.size() - firstLoudSample(reversed, 0.001f);
    // The whole track was heard: 1.5 s, the first 200 ms of it fading in. The fade moves
    // once per update, so on a busy machine its first steps may come late and the very
    // start of the tone stay below the threshold; never more than the fade itself.
    EXPECT_LE(double(last - first) / 48000.0, 1.53);
    EXPECT_GE(double(last - first) / 48000.0, 1.3);
    // No gap once the fade-in has risen: a 1 kHz sine at 0.5 never stays near zero
    // for more than a sample.
    std::vector<float> heard(left.begin() + long(first) + 12000, left.begin() + long(last) - 48);
    EXPECT_LE(longestQuietRun(heard, 0.01f), 1u);
    std::vector<float> steady(left.begin() + long(first) + 24000, left.begin() + long(first) + 60000);
    EXPECT_NEAR(toneFrequency(steady, 48000), 1000.0, 1.0);
    EXPECT_NEAR(peakLevel(steady), 0.5, 0.01);
    EXPECT_NEAR(rmsLevel(steady), 0.5 / std::sqrt(2.0), 0.01);
}

TEST(SdlOutput, ClosingTheDeviceMidTrackEndsTheStreamInSilence) {
    // What the device plays last before it closes is the stopped track's fade to
    // silence, not a block at the music's level broken off.
    TempDir dir;
    logOpen(dir.file("log.html"), "Sound test", "", "audio_tests");
    std::string capture = dir.file("out.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "21", 1);
    ASSERT_TRUE(writeSineWav(dir.file("tone.wav"), 10.0, 48000, 2, 1000.0, 0.5));
    {
        SoundSystem sound(OutputType::Device);
        ASSERT_TRUE(sound.init());
        sound.playFileAsync(dir.file("tone.wav"));
        // Until the capture holds half a second of the tone at full level.
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            sound.update(16.0);
            std::string raw = readFile(capture);
            size_t frames = raw.size() / 4;
            if (sound.started && frames > 24000) {
                int16_t sample = 0;
                bool loud = false;
                for (size_t i = frames - 480; i < frames && !loud; ++i) {
                    std::memcpy(&sample, raw.data() + i * 4, sizeof sample);
                    loud = std::abs(sample) > 16000;
                }
                if (loud)
                    break;
            }
        }
    } // stops the channels and closes the device while the tone plays
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
    logClose();

    std::string raw = readFile(capture);
    ASSERT_GT(raw.size(), 24000u * 4);
    std::vector<float> left(raw.size() / 4);
    for (size_t i = 0; i < left.size(); ++i) {
        int16_t sample;
        std::memcpy(&sample, raw.data() + i * 4, sizeof sample);
        left[i] = sample / 32768.0f;
    }
    // The tone at 0.5 until the stop; its 5 ms fade (240 frames) follows, and the rest
    // of that block is silent, as is any block mixed before the device closed.
    std::vector<float> heard(left.end() - 24000, left.end() - 512);
    std::vector<float> last(left.end() - 512, left.end());
    EXPECT_GT(peakLevel(heard), 0.4) << "the tone was playing when the device closed";
    EXPECT_EQ(peakLevel(last), 0.0f) << "the stream ends in silence";
}
