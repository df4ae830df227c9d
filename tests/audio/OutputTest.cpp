// The output seam. Every output, started on a mixer that plays a known tone and driven
// the same way, runs the mixer until the tone has ended, delivers what was mixed, and
// mixes nothing once stopped. Then what each one adds: the silent output keeps real
// time, the device output's stream (through SDL's disk driver) is the mix in 16 bits,
// and the manual output mixes exactly the frames asked for.

#include "audio/Capture.h"
#include "audio/Mixer.h"
#include "audio/Output.h"
#include "audio/Sound.h"
#include "audio/SoundResult.h"
#include "support/AudioFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

using namespace testing_support;

namespace {

constexpr int rate = 48000;
constexpr size_t toneFrames = 14400; // 0.3 s
constexpr unsigned bufferFrames = 1024;

// The file as libsndfile decodes it: what the mixer hands on at full volume.
std::vector<float> decodedFrames(const std::string& path) {
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> frames(size_t(info.frames) * 2);
    if (file) {
        sf_readf_float(file, frames.data(), info.frames);
        sf_close(file);
    }
    return frames;
}

// A mixer with its capture, playing the tone on one channel.
struct Rig {
    explicit Rig(const std::string& path) {
        EXPECT_EQ(Sound::open(path.c_str(), rate, &sound), SoundResult::Ok);
        EXPECT_EQ(mixer.play(-1, sound, false, &channel), SoundResult::Ok);
    }
    ~Rig() { delete sound; } // the output has stopped by then
    bool playing() {
        bool playing = false;
        mixer.isPlaying(channel, &playing);
        return playing;
    }
    uint64_t played() {
        uint64_t frames = 0;
        mixer.framesPlayed(channel, &frames);
        return frames;
    }
    Capture capture;
    Mixer mixer{capture};
    Sound* sound = nullptr;
    Channel channel;
};

// The device output writes into this file through SDL's disk driver, at real-time pace.
struct DiskDevice {
    explicit DiskDevice(const std::string& file) {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "21", 1); // 1024 frames at 48 kHz
        drivers = countDeviceDrivers(&broughtUp);
    }
    ~DiskDevice() {
        quitDeviceAudio(&broughtUp);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
    }
    int drivers = 0;
    bool broughtUp = false;
};

// The stream SDL's disk driver wrote, as 16-bit stereo samples.
std::vector<int16_t> samplesOf(const std::string& raw) {
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

} // namespace

TEST(Output, EveryOutputRunsTheMixerToTheEndOfATrackAndStopsForGood) {
    TempDir dir;
    const std::string tone = dir.file("tone.wav");
    ASSERT_TRUE(writeSineWav(tone, 0.3, rate, 2, 440.0, 0.5));
    const std::vector<float> expected = decodedFrames(tone);
    ASSERT_EQ(expected.size(), toneFrames * 2);
    const struct {
        const char* name;
        bool (*start)(Output&, Mixer&, const OutputFormat&);
        OutputType type;
    } outputs[] = {
        {"silent", startSilentOutput, OutputType::NoSound},
        {"device", startDeviceOutput, OutputType::Device},
        {"manual", startManualOutput, OutputType::Manual},
    };
    for (const auto& kind : outputs) {
        SCOPED_TRACE(kind.name);
        const std::string disk = dir.file("device.raw");
        std::unique_ptr<DiskDevice> device;
        if (kind.type == OutputType::Device) {
            device = std::make_unique<DiskDevice>(disk);
            ASSERT_EQ(device->drivers, 1);
        }
        Rig rig(tone);
        Output output;
        const auto begin = std::chrono::steady_clock::now();
        ASSERT_TRUE(kind.start(output, rig.mixer, OutputFormat{rate, bufferFrames}));
        EXPECT_EQ(output.type, kind.type);
        ASSERT_NE(output.stop, nullptr);
        EXPECT_EQ(output.mix != nullptr, kind.type == OutputType::Manual) << "only the manual output mixes on request";
        // Driven the same way: a device buffer at a time, asked for where the output
        // mixes on request, waited for where it mixes on its own.
        std::vector<float> heard;
        const auto deadline = begin + std::chrono::seconds(10);
        while (rig.playing() && std::chrono::steady_clock::now() < deadline) {
            if (output.mix) {
                std::vector<float> block(bufferFrames * 2);
                ASSERT_EQ(output.mix(output, int(bufferFrames), block.data()), SoundResult::Ok);
                heard.insert(heard.end(), block.begin(), block.end());
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_FALSE(rig.playing());
        EXPECT_EQ(rig.played(), toneFrames) << "the channel played the whole tone, and no more";
        stopOutput(output);
        EXPECT_EQ(output.stop, nullptr);
        const size_t mixed = rig.capture.written();
        EXPECT_GE(mixed, toneFrames);
        std::this_thread::sleep_for(std::chrono::milliseconds(60)); // three device buffers
        EXPECT_EQ(rig.capture.written(), mixed) << "a pass ran after stop";

        if (kind.type == OutputType::NoSound) {
            // The pass that finds the tone's end starts this long after the first, in
            // real time; a loaded machine may only make it later.
            const double earliest = double(toneFrames / bufferFrames * bufferFrames) / rate;
            EXPECT_GT(seconds, earliest - 1e-6) << "faster than real time";
        } else if (kind.type == OutputType::Manual) {
            EXPECT_EQ(mixed * 2, heard.size()) << "exactly the frames asked for";
            ASSERT_GE(heard.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(heard[i], expected[i]) << i;
            for (size_t i = expected.size(); i < heard.size(); ++i)
                ASSERT_EQ(heard[i], 0.0f) << i;
        } else {
            // SDL may play silence before its first callback: whole buffers of it.
            const std::vector<int16_t> stream = samplesOf(readFile(disk));
            size_t start = 0;
            while (start < stream.size() && stream[start] == 0)
                ++start;
            ASSERT_GE(start, 2u) << "the stream holds no tone";
            start = start / 2 - 1; // the tone's first frame is 0 on both sides
            EXPECT_EQ(start % bufferFrames, 0u);
            ASSERT_GE(stream.size(), (start + toneFrames) * 2);
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(stream[start * 2 + i], int16_t(std::lrint(expected[i] * 32767.0f))) << i;
        }
    }
}

TEST(Output, TheManualOutputMixesExactlyTheFramesAskedFor) {
    TempDir dir;
    const std::string tone = dir.file("tone.wav");
    ASSERT_TRUE(writeSineWav(tone, 0.3, rate, 2, 440.0, 0.5));
    Rig rig(tone);
    Output output;
    ASSERT_TRUE(startManualOutput(output, rig.mixer, OutputFormat{rate, bufferFrames}));
    // Requests of any size, also beyond one mixer block, and none at all.
    const struct {
        int frames;
        uint64_t played; // by the tone's channel, in all
    } steps[] = {{0, 0}, {1, 1}, {799, 800}, {int(mixBlockFrames) + 5, 800 + mixBlockFrames + 5},
                 {20000, toneFrames}, {300, toneFrames}};
    size_t asked = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.frames);
        ASSERT_EQ(output.mix(output, step.frames, nullptr), SoundResult::Ok);
        asked += size_t(step.frames);
        EXPECT_EQ(rig.capture.written(), asked);
        EXPECT_EQ(rig.played(), step.played);
    }
    EXPECT_EQ(output.mix(output, -1, nullptr), SoundResult::InvalidParameter);
    EXPECT_EQ(rig.capture.written(), asked);
    stopOutput(output);
}
