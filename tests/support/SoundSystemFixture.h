#pragma once
// The sound system and its track loader on the manual output: the test mixes each
// frame's 800 samples (1/60 s at 48 kHz) and then runs that frame's update, so fades,
// positions and ends of tracks follow the sound that was actually produced.

#include "audio/SoundLibrary.h"
#include "audio/SoundSystem.h"
#include "engine/HtmlLog.h"
#include "support/AudioFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

constexpr int rate = 48000;
constexpr int frameSamples = 800;                      // one frame at 60 fps
constexpr double frameMs = frameSamples * 1000.0 / rate; // 16.67 ms

class SoundSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        logOpen(dir.file("log.html"), "Sound test", "", "audio_tests");
        sound = new SoundSystem(OutputType::Manual);
        ASSERT_TRUE(sound->init());
    }
    void TearDown() override {
        delete sound;
        logClose();
    }
    std::string tone(const std::string& name, double seconds, double frequency, double amplitude = 0.5) {
        std::string path = dir.file(name);
        EXPECT_TRUE(writeSineWav(path, seconds, 44100, 2, frequency, amplitude));
        return path;
    }
    bool waitForLoad() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (sound->loading && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !sound->loading;
    }
    // Mixes one frame of output, then runs the frame's update; returns what was mixed.
    std::vector<float> frame() {
        std::vector<float> out(frameSamples * 2);
        sound->system->mixManual(frameSamples, out.data());
        sound->update(frameMs);
        return out;
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i)
            frame();
    }
    std::string log() { return readFile(dir.file("log.html")); }
    float spectrumAt(double frequency) {
        return sound->spectrum->spectrumLeft[std::lround(frequency / (48000.0 / 4096.0))];
    }

    TempDir dir;
    SoundSystem* sound = nullptr;
};

} // namespace testing_support
