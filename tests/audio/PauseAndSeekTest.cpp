// Pausing and seeking a channel, on the manual output with real decoders on real files:
// what is heard after a seek is the tone of the new place in every format, a pause
// fades to silence and resumes exactly where it stopped, and neither clicks.

#include "support/AudioFiles.h"
#include "support/ManualLibrary.h"
#include "support/TestSupport.h"
#include "support/ToneModules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

using namespace testing_support;

namespace {

constexpr int rate = 48000;
constexpr size_t fadeFrames = rate / 200; // 5 ms

size_t framesOf(double ms) { return size_t(ms * rate / 1000.0 + 0.5); }

unsigned positionOf(SoundLibrary* library, Channel channel) {
    unsigned position = 0;
    EXPECT_EQ(library->channelGetPosition(channel, &position, TimeUnit::Ms), SoundResult::Ok);
    return position;
}

bool isPlaying(SoundLibrary* library, Channel channel) {
    bool playing = false;
    library->channelIsPlaying(channel, &playing);
    return playing;
}

// The largest change from one sample to the next.
float largestStep(const std::vector<float>& samples) {
    float largest = 0.0f;
    for (size_t i = 1; i < samples.size(); ++i)
        largest = std::max(largest, std::fabs(samples[i] - samples[i - 1]));
    return largest;
}

std::vector<float> slice(const std::vector<float>& samples, size_t from, size_t count) {
    return std::vector<float>(samples.begin() + long(from), samples.begin() + long(std::min(samples.size(), from + count)));
}

} // namespace

TEST(SoundLibrary, ASeekIsHeardAtTheNewPlaceInEveryFormat) {
    // Sampled files: 6 s of 400 Hz, 500 Hz, ... one second each; the seek lands 250 ms
    // before the step from 700 to 800 Hz. Modules: steps of 0.96 s; it lands 180 ms
    // before the step from the third tone to the fourth.
    struct Case {
        const char* name;
        AudioKind kind;
        int fileRate;
        int module;          // 0: sampled; 1: MOD; 2: XM
        double toleranceMs;  // where the next step is heard: lossy encoders shift it a little
    };
    const Case cases[] = {
        {"wav16 44.1k", AudioKind::Wav16, 44100, 0, 6},   {"wav24 48k", AudioKind::Wav24, 48000, 0, 6},
        {"flac", AudioKind::Flac, 44100, 0, 6},           {"ogg vorbis", AudioKind::OggVorbis, 44100, 0, 8},
        {"opus", AudioKind::Opus, 48000, 0, 8},           {"mp3", AudioKind::Mp3, 44100, 0, 8},
        // Without a length header the decoder cannot leave out the encoder's delay: the
        // whole track is heard 25 ms late, before a seek and after it alike.
        {"mp3 cbr, no header", AudioKind::Mp3NoHeader, 44100, 0, 35},
        {"mp3 vbr, no header", AudioKind::Mp3VbrNoHeader, 44100, 0, 35},
        {"mod", AudioKind::Wav16, 0, 1, 6},               {"xm", AudioKind::Wav16, 0, 2, 6},
    };
    TempDir dir;
    ManualLibrary manual;
    ASSERT_EQ(manual.result, SoundResult::Ok);
    const ToneSteps steps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(std::string(c.name) + ".snd");
        double target = 3750.0;
        double before = steps.frequencyAt(3.5);
        double after = steps.frequencyAt(4.5);
        if (c.module) {
            writeFile(path, c.module == 1 ? makeModSteps(5) : makeXmSteps(8));
            target = 2700.0; // 60 ms into a row: the row's start is rendered past
            before = moduleStepFrequency(c.module == 2, 2);
            after = moduleStepFrequency(c.module == 2, 3);
        } else {
            std::string log;
            ASSERT_TRUE(makeAudioFile(path, c.kind, toneStepSamples(steps, 6.0, c.fileRate, 0.5), c.fileRate, &log))
                << log;
        }
        const double untilStep = c.module ? 3 * moduleStepSeconds * 1000.0 - target : 4000.0 - target;
        Sound* sound = nullptr;
        ASSERT_EQ(manual.library->createSound(path.c_str(), streamMode, &sound), SoundResult::Ok);
        Channel channel;
        ASSERT_EQ(manual.library->playSound(-1, sound, false, &channel), SoundResult::Ok);
        const double level = peakLevel(slice(channelOf(manual.mix(framesOf(300)), 0), framesOf(100), framesOf(200)));
        ASSERT_EQ(manual.library->channelSetPosition(channel, unsigned(target), TimeUnit::Ms), SoundResult::Ok);
        EXPECT_EQ(positionOf(manual.library, channel), unsigned(target)) << "the new place reads at once";

        const std::vector<float> heard = channelOf(manual.mix(framesOf(600)), 0);
        // After the 5 ms in which the old place fades out and the new one in: the tone
        // of the new place, as loud as the track was, until its next step.
        EXPECT_NEAR(toneFrequency(slice(heard, framesOf(20), framesOf(100)), rate), before, before * 0.03);
        const size_t change = toneChange(heard, rate, before, after, framesOf(20));
        EXPECT_NEAR(change * 1000.0 / rate, untilStep, c.toleranceMs);
        EXPECT_NEAR(peakLevel(slice(heard, framesOf(20), framesOf(100))), level, level * 0.1);
        EXPECT_EQ(positionOf(manual.library, channel), unsigned(target) + 600);
        manual.library->soundRelease(sound);
    }
}

TEST(SoundLibrary, ASeekPastTheEndEndsTheStreamAndOneBackAfterItsDecodingEndedPlaysAgain) {
    TempDir dir;
    ManualLibrary manual;
    ASSERT_TRUE(writeSineWav(dir.file("one.wav"), 1.0, rate, 2, 440.0, 0.5));
    writeFile(dir.file("steps.mod"), makeModSteps(5));
    // How long each plays from its start: what a seek to a place leaves of it follows.
    auto heardFor = [](const std::vector<float>& stereo) {
        const std::vector<float> left = channelOf(stereo, 0);
        size_t last = left.size();
        while (last > 0 && std::fabs(left[last - 1]) <= 0.01f)
            --last;
        return last * 1000.0 / rate;
    };
    struct Case {
        const char* file;
        unsigned target; // ms
    };
    const Case cases[] = {
        {"one.wav", 0},   {"one.wav", 200}, // decoded to its end long before: the decoding starts again
        {"one.wav", 1000}, {"one.wav", 5000}, {"steps.mod", 0}, {"steps.mod", 1000}, {"steps.mod", 4030},
        {"steps.mod", 60000},
    };
    double whole = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " to " + std::to_string(c.target));
        Sound* sound = nullptr;
        ASSERT_EQ(manual.library->createSound(dir.file(c.file).c_str(), streamMode, &sound), SoundResult::Ok);
        Channel channel;
        ASSERT_EQ(manual.library->playSound(-1, sound, false, &channel), SoundResult::Ok);
        if (c.target == 0) {
            whole = heardFor(manual.playToEnd(channel, 10.0));
            manual.library->soundRelease(sound);
            continue;
        }
        manual.mix(framesOf(700));
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the decoding is well ahead, maybe done
        ASSERT_EQ(manual.library->channelSetPosition(channel, c.target, TimeUnit::Ms), SoundResult::Ok);
        const double heard = heardFor(manual.playToEnd(channel, 5.0));
        EXPECT_FALSE(isPlaying(manual.library, channel));
        EXPECT_NEAR(heard, std::max(0.0, whole - c.target), 6.0);
        manual.library->soundRelease(sound);
    }
}

TEST(SoundLibrary, APauseFadesToSilenceHoldsItsPlaceAndResumesExactlyThere) {
    TempDir dir;
    ManualLibrary manual;
    const double amplitude = 0.8;
    ASSERT_TRUE(writeSineWav(dir.file("tone.wav"), 3.0, rate, 2, 440.0, amplitude));
    Sound* sound = nullptr;
    ASSERT_EQ(manual.library->createSound(dir.file("tone.wav").c_str(), streamMode, &sound), SoundResult::Ok);
    Channel channel;
    ASSERT_EQ(manual.library->playSound(-1, sound, false, &channel), SoundResult::Ok);
    std::vector<float> heard = channelOf(manual.mix(24000), 0);

    ASSERT_EQ(manual.library->channelSetPaused(channel, true), SoundResult::Ok);
    const std::vector<float> paused = channelOf(manual.mix(framesOf(500)), 0);
    // Down to silence within 5 ms, then nothing at all; the stream keeps its place and
    // never counts as ended however long it is held.
    EXPECT_GT(peakLevel(slice(paused, 0, 60)), 0.5);
    for (size_t i = fadeFrames; i < paused.size(); ++i)
        ASSERT_EQ(paused[i], 0.0f) << i;
    const unsigned held = positionOf(manual.library, channel);
    EXPECT_EQ(held, 505u);
    manual.mix(framesOf(3000));
    EXPECT_EQ(positionOf(manual.library, channel), held);
    EXPECT_TRUE(isPlaying(manual.library, channel));

    ASSERT_EQ(manual.library->channelSetPaused(channel, false), SoundResult::Ok);
    const std::vector<float> resumed = channelOf(manual.mix(framesOf(500)), 0);
    // Faded in over 5 ms, then the tone goes on from the very frame where the pause
    // left it: 24000 frames before the pause and the 240 of its fade.
    const size_t stoppedAt = 24000 + fadeFrames;
    EXPECT_LT(std::fabs(resumed[0]), 0.05f);
    for (size_t i = fadeFrames; i < resumed.size(); i += 97)
        ASSERT_NEAR(resumed[i], amplitude * std::sin(2.0 * M_PI * 440.0 * double(stoppedAt + i) / rate), 1e-3) << i;
    EXPECT_EQ(positionOf(manual.library, channel), held + 500);

    // No step anywhere larger than the tone's own: neither fade clicks.
    const float naturalStep = float(amplitude * 2.0 * M_PI * 440.0 / rate);
    heard.insert(heard.end(), paused.begin(), paused.end());
    heard.insert(heard.end(), resumed.begin(), resumed.end());
    EXPECT_LT(largestStep(heard), naturalStep * 1.2f);
    manual.library->soundRelease(sound);
}

TEST(SoundLibrary, SeekingWhilePausedMovesThePlaceAndStaysSilentUntilResumed) {
    TempDir dir;
    ManualLibrary manual;
    const ToneSteps steps;
    ASSERT_TRUE(makeAudioFile(dir.file("steps.wav"), AudioKind::Wav16, toneStepSamples(steps, 6.0, 44100, 0.5), 44100));
    Sound* sound = nullptr;
    ASSERT_EQ(manual.library->createSound(dir.file("steps.wav").c_str(), streamMode, &sound), SoundResult::Ok);
    Channel channel;
    ASSERT_EQ(manual.library->playSound(-1, sound, false, &channel), SoundResult::Ok);
    manual.mix(framesOf(400));
    manual.library->channelSetPaused(channel, true);
    manual.mix(framesOf(100));
    ASSERT_EQ(manual.library->channelSetPosition(channel, 3750, TimeUnit::Ms), SoundResult::Ok);
    EXPECT_EQ(positionOf(manual.library, channel), 3750u);
    const std::vector<float> held = manual.mix(framesOf(300));
    EXPECT_EQ(peakLevel(held), 0.0);
    EXPECT_EQ(positionOf(manual.library, channel), 3750u);

    manual.library->channelSetPaused(channel, false);
    const std::vector<float> heard = channelOf(manual.mix(framesOf(500)), 0);
    EXPECT_NEAR(toneFrequency(slice(heard, framesOf(20), framesOf(100)), rate), 700.0, 20.0);
    EXPECT_NEAR(toneChange(heard, rate, 700.0, 800.0) * 1000.0 / rate, 250.0, 6.0);
    manual.library->soundRelease(sound);
}

TEST(SoundLibrary, ASeekFadesTheOldPlaceOutAndTheNewOneInWithoutAClick) {
    TempDir dir;
    ManualLibrary manual;
    const double amplitude = 0.8;
    ASSERT_TRUE(writeSineWav(dir.file("tone.wav"), 4.0, rate, 2, 440.0, amplitude));
    Sound* sound = nullptr;
    ASSERT_EQ(manual.library->createSound(dir.file("tone.wav").c_str(), streamMode, &sound), SoundResult::Ok);
    Channel channel;
    manual.library->playSound(-1, sound, false, &channel);
    std::vector<float> heard = channelOf(manual.mix(20000), 0);
    // Two seeks before anything is mixed: one fade out of the old place, one fade in at
    // the last place asked for.
    manual.library->channelSetPosition(channel, 2000, TimeUnit::Ms);
    manual.library->channelSetPosition(channel, 1000, TimeUnit::Ms);
    const std::vector<float> after = channelOf(manual.mix(4000), 0);
    const size_t newPlace = 48000;
    for (size_t i = fadeFrames; i < after.size(); i += 89)
        ASSERT_NEAR(after[i], amplitude * std::sin(2.0 * M_PI * 440.0 * double(newPlace + i) / rate), 1e-3) << i;
    const float naturalStep = float(amplitude * 2.0 * M_PI * 440.0 / rate);
    heard.insert(heard.end(), after.begin(), after.end());
    // The fades overlap for 5 ms: the old place falling while the new one rises.
    EXPECT_LT(largestStep(heard), naturalStep * 1.5f);
    manual.library->soundRelease(sound);
}

TEST(SoundLibrary, SeeksAndPausesFromAnotherThreadWhileTheOutputRunsStayConsistent) {
    // The silent output mixes on its own thread at real-time pace while this thread
    // seeks and pauses as a listener dragging along the progress bar would.
    TempDir dir;
    ASSERT_TRUE(writeSineWav(dir.file("tone.wav"), 10.0, 44100, 2, 440.0, 0.5));
    writeFile(dir.file("steps.xm"), makeXmSteps(8));
    SoundLibrary* library = nullptr;
    SoundLibrary::create(&library, OutputType::NoSound);
    ASSERT_EQ(library->init(maxSoundChannels, 0, nullptr), SoundResult::Ok);
    for (const char* file : {"tone.wav", "steps.xm"}) {
        SCOPED_TRACE(file);
        Sound* sound = nullptr;
        ASSERT_EQ(library->createSound(dir.file(file).c_str(), streamMode, &sound), SoundResult::Ok);
        Channel channel;
        ASSERT_EQ(library->playSound(-1, sound, false, &channel), SoundResult::Ok);
        for (int i = 0; i < 60; ++i) {
            unsigned target = unsigned((i * 1237) % 7000);
            ASSERT_EQ(library->channelSetPosition(channel, target, TimeUnit::Ms), SoundResult::Ok);
            EXPECT_GE(positionOf(library, channel), target);
            if (i % 7 == 0)
                library->channelSetPaused(channel, i % 2 == 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
        }
        library->channelSetPaused(channel, false);
        ASSERT_EQ(library->channelSetPosition(channel, 500, TimeUnit::Ms), SoundResult::Ok);
        // The stream plays on from there at real-time pace.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (positionOf(library, channel) < 700 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(positionOf(library, channel), 700u);
        EXPECT_TRUE(isPlaying(library, channel));
        library->soundRelease(sound);
    }
    library->release();
}

