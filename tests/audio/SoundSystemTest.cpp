// The sound system and its track loader: start-up, crossfades, positions, lengths, ends
// of tracks, capture, volume and the loaders' races (see SoundSystemFixture.h).

#include "audio/Sound.h"
#include "audio/SoundLibrary.h"
#include "audio/SoundResult.h"
#include "audio/SoundSystem.h"
#include "engine/HtmlLog.h"
#include "support/AudioFiles.h"
#include "support/SoundSystemFixture.h"
#include "support/ToneModules.h"
#include "support/TestSupport.h"

#include <SDL/SDL_mutex.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

using namespace testing_support;

TEST_F(SoundSystemTest, StartUpReportsTheOutputAndMakesDeckACurrent) {
    EXPECT_TRUE(sound->ready);
    EXPECT_FALSE(sound->errorFlag);
    EXPECT_EQ(sound->sampleRate, 48000);
    EXPECT_EQ(sound->numDrivers, 1);
    EXPECT_STREQ(sound->driverName, "Manual output");
    EXPECT_EQ(sound->current, sound->deckA);
    EXPECT_EQ(sound->deckA->other, sound->deckB);
    EXPECT_EQ(sound->deckB->other, sound->deckA);
    EXPECT_NE(log().find("FMOD v42400 Initilized. (48000 hz, 2, 16 bit)"), std::string::npos);
    EXPECT_STREQ(SoundSystem::errorString(0), "No error.");
    EXPECT_STREQ(SoundSystem::errorString(12345), "Unknown error.");
}

TEST_F(SoundSystemTest, LengthAndPositionFollowTheMixedFrames) {
    sound->playFileAsync(tone("three.wav", 3.0, 440.0));
    ASSERT_TRUE(waitForLoad());
    EXPECT_TRUE(sound->started);
    EXPECT_EQ(sound->current, sound->deckB); // the first request after start-up
    sound->update(0.0);
    EXPECT_TRUE(sound->playing);
    EXPECT_EQ(sound->getLengthMs(), 3000u);
    EXPECT_EQ(sound->getPositionMs(), 0u);
    const struct {
        int mixedFrames;
        unsigned position;
    } steps[] = {{480, 10}, {47520, 1000}, {24000, 1500}, {48000, 2500}};
    for (const auto& step : steps) {
        sound->system->mixManual(step.mixedFrames, nullptr);
        sound->update(0.0);
        EXPECT_EQ(sound->getPositionMs(), step.position);
        EXPECT_NEAR(sound->getProgress(), step.position / 3000.0, 1e-6);
    }
    EXPECT_NE(log().find("three.wav' successfully loaded!"), std::string::npos);
}

TEST_F(SoundSystemTest, CrossfadeRisesIn200MsAndFallsIn1000Ms) {
    sound->playFileAsync(tone("old.wav", 5.0, 440.0));
    ASSERT_TRUE(waitForLoad());
    frames(30);
    SoundDeck* oldDeck = sound->current;
    ASSERT_FLOAT_EQ(oldDeck->fadeLevel, 1.0f);
    // The first request's partner (deckA, empty) faded out at once.
    EXPECT_FALSE(sound->deckA->fadingOut);

    sound->playFileAsync(tone("new.wav", 5.0, 1000.0));
    ASSERT_TRUE(waitForLoad());
    SoundDeck* newDeck = sound->current;
    ASSERT_NE(newDeck, oldDeck);
    EXPECT_TRUE(newDeck->fadingIn);
    EXPECT_TRUE(oldDeck->fadingOut);

    // The new track is silent until the first update sets its level: the first frame
    // mixed after the swap holds the old tone only.
    std::vector<float> first(frameSamples * 2);
    sound->system->mixManual(frameSamples, first.data());
    EXPECT_NEAR(toneFrequency(channelOf(first, 0), rate), 440.0, 5.0);
    sound->update(frameMs);

    for (int i = 2; i <= 66; ++i) {
        frame();
        double t = i * frameMs;
        SCOPED_TRACE(t);
        EXPECT_NEAR(newDeck->fadeLevel, std::min(1.0, t / 200.0), 1e-4);
        EXPECT_NEAR(oldDeck->fadeLevel, std::max(0.0, 1.0 - t / 1000.0), 1e-4);
        if (std::fabs(t - 200.0) > 1.0 && std::fabs(t - 1000.0) > 1.0) {
            // On the frame that reaches an end, float steps may land either side of it.
            EXPECT_EQ(newDeck->fadingIn, t < 200.0);
            EXPECT_EQ(oldDeck->fadingOut, t < 1000.0);
            bool oldPlaying = false;
            sound->system->channelIsPlaying(oldDeck->channel, &oldPlaying);
            EXPECT_EQ(oldPlaying, t < 1000.0);
        }
    }
    // What is heard: the old tone is gone, the new one is at full level.
    frames(6);
    EXPECT_LT(spectrumAt(440.0), 0.01f);
    EXPECT_GT(spectrumAt(1000.0), 0.35f);
    EXPECT_TRUE(sound->playing);
    // The old track is not heard again: its stream stops decoding soon after the fade
    // (its file runs 3 s longer), and never ran dry while it was heard.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!oldDeck->sound->decoderDone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(oldDeck->sound->decoderDone());
    EXPECT_EQ(sound->system->underrunCount(), 0u);
}

TEST_F(SoundSystemTest, ModuleLengthShowsOnceKnownAndIsNeverWrong) {
    // A module's length comes from a walk through its song on the decoding thread; the
    // query answers at once, "not known" (0) until the walk has ended.
    ModuleTone song;
    song.rows = 64;
    song.orders = 3; // 23.04 s
    song.voices = 8;
    writeFile(dir.file("song.xm"), makeXmModule(song));
    sound->playFileAsync(dir.file("song.xm"));
    ASSERT_TRUE(waitForLoad());
    unsigned length = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (length == 0 && std::chrono::steady_clock::now() < deadline) {
        frame();
        ASSERT_TRUE(sound->playing);
        length = sound->getLengthMs();
        ASSERT_TRUE(length == 0 || length == 23040u) << length;
        if (length == 0)
            EXPECT_EQ(sound->getProgress(), 0.0f);
        else
            EXPECT_NEAR(sound->getProgress(), sound->getPositionMs() / 23040.0, 1e-6);
    }
    EXPECT_EQ(length, 23040u);
}

TEST_F(SoundSystemTest, AFileThatOpensButFindsNoChannelCountsAsAStartedTrackThatEnded) {
    // Every channel of the library taken by other sounds: the track opens, its channel
    // cannot start. It counts as started and not playing, so the player moves on.
    const std::string busy = tone("busy.wav", 1.0, 440.0, 0.01);
    std::vector<Sound*> others;
    for (int i = 0; i < maxSoundChannels; ++i) {
        Sound* other = nullptr;
        ASSERT_EQ(sound->system->createSound(busy.c_str(), streamMode, &other), SoundResult::Ok);
        Channel channel;
        ASSERT_EQ(sound->system->playSound(-1, other, false, &channel), SoundResult::Ok) << i;
        others.push_back(other);
    }
    EXPECT_FALSE(sound->started);
    sound->playFileAsync(tone("track.wav", 2.0, 660.0));
    ASSERT_TRUE(waitForLoad());
    EXPECT_NE(sound->current->sound, nullptr);
    EXPECT_EQ(sound->current->channel.id, 0u);
    EXPECT_TRUE(sound->started);
    frame();
    EXPECT_FALSE(sound->playing);
    for (Sound* other : others)
        sound->system->soundRelease(other);
}

TEST_F(SoundSystemTest, SkippingDuringACrossfadeAndStoppingLeaveNoClick) {
    // A third request 150 ms into a crossfade releases the track still fading out (at
    // 85%), and stop silences both decks: each fades in 5 ms instead of dropping to 0 in
    // one sample. Low tones, so that the music's own steps stay small.
    const std::string a = tone("a.wav", 5.0, 220.0, 0.4);
    const std::string b = tone("b.wav", 5.0, 275.0, 0.4);
    const std::string c = tone("c.wav", 5.0, 330.0, 0.4);
    std::vector<float> heard;
    auto listen = [&](int count) {
        for (int i = 0; i < count; ++i) {
            std::vector<float> out = frame();
            heard.insert(heard.end(), out.begin(), out.end());
        }
    };
    sound->playFileAsync(a);
    ASSERT_TRUE(waitForLoad());
    listen(20);
    sound->playFileAsync(b);
    ASSERT_TRUE(waitForLoad());
    listen(9);
    SoundDeck* fading = sound->current->other;
    EXPECT_GT(fading->fadeLevel, 0.8f);
    sound->playFileAsync(c);
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(sound->current, fading) << "the fading deck took the new track";
    listen(30);
    sound->stop();
    listen(10);
    // At most two tones of 0.4 sound at once: 330 Hz moves them by at most 0.035 a sample.
    for (int channel = 0; channel < 2; ++channel) {
        const std::vector<float> side = channelOf(heard, channel);
        double largest = 0.0;
        size_t at = 0;
        for (size_t i = 1; i < side.size(); ++i) {
            const double step = std::fabs(side[i] - side[i - 1]);
            if (step > largest) {
                largest = step;
                at = i;
            }
        }
        EXPECT_LT(largest, 0.05) << "a click at " << at * 1000.0 / rate << " ms";
    }
    // And silence after the stop's fade.
    const std::vector<float> last(heard.end() - frameSamples * 2, heard.end());
    EXPECT_EQ(rmsLevel(last), 0.0);
}

TEST_F(SoundSystemTest, EndOfTrackClearsPlayingButKeepsStarted) {
    sound->playFileAsync(tone("short.wav", 0.5, 440.0));
    ASSERT_TRUE(waitForLoad());
    frames(20);
    EXPECT_TRUE(sound->playing);
    EXPECT_TRUE(sound->spectrum->valid);
    EXPECT_GT(sound->getPositionMs(), 300u);
    frames(15); // 583 ms in all
    EXPECT_FALSE(sound->playing);
    EXPECT_TRUE(sound->started);
    EXPECT_FALSE(sound->loading);
    EXPECT_FALSE(sound->spectrum->valid);
    EXPECT_EQ(sound->getPositionMs(), 0u);
    EXPECT_EQ(sound->getLengthMs(), 0u);
    EXPECT_EQ(sound->getProgress(), 0.0f);

    sound->stop();
    EXPECT_FALSE(sound->started);
    EXPECT_EQ(sound->current, sound->deckA);
}

TEST_F(SoundSystemTest, CaptureHoldsTheOutputAndItsSpectrum) {
    sound->playFileAsync(tone("sine.wav", 2.0, 1000.0, 1.0));
    ASSERT_TRUE(waitForLoad());
    frames(20); // past the 200 ms fade-in
    std::vector<float> last = frame();
    ASSERT_TRUE(sound->spectrum->valid);
    const float* wave[2] = {sound->spectrum->waveLeft, sound->spectrum->waveRight};
    for (int side = 0; side < 2; ++side) {
        // The last 800 wave values are this frame's output, the 224 before it the last frame's.
        for (int i = 0; i < frameSamples; ++i)
            ASSERT_EQ(wave[side][1024 - frameSamples + i], last[size_t(i * 2 + side)]) << side << " " << i;
    }
    const float* spectrum = sound->spectrum->spectrumLeft;
    int peak = int(std::max_element(spectrum, spectrum + 2048) - spectrum);
    EXPECT_EQ(peak, 85); // 1000 Hz / 11.72 Hz per bin
    EXPECT_GT(spectrum[peak], 0.75f);
    EXPECT_LT(spectrum[peak], 1.05f);
    EXPECT_LT(spectrum[200], 0.01f);
    EXPECT_FLOAT_EQ(sound->spectrum->spectrumRight[peak], spectrum[peak]);
}

TEST_F(SoundSystemTest, VolumeIsHeardOnTopOfTheFade) {
    sound->setVolume(0.3f);
    EXPECT_FLOAT_EQ(sound->getVolume(), 0.3f);
    sound->playFileAsync(tone("tone.wav", 2.0, 440.0));
    ASSERT_TRUE(waitForLoad());
    frames(6); // 100 ms: the fade is half way
    // Held there by updates that take no time: once the level has glided to it, the tone
    // (0.5) is heard at 0.3 x 0.5 of itself. 100 ms of it, so that its crests are heard.
    sound->update(0.0);
    sound->system->mixManual(frameSamples, nullptr);
    sound->update(0.0);
    std::vector<float> half(4800 * 2);
    sound->system->mixManual(4800, half.data());
    EXPECT_NEAR(peakLevel(half), 0.5 * 0.3 * 0.5, 5e-5); // as exact as the level itself
    frames(20);
    std::vector<float> out = frame();
    EXPECT_NEAR(peakLevel(out), 0.5 * 0.3, 0.005);
}

TEST_F(SoundSystemTest, AVolumeSetAfterTheLastUpdateIsStillHeard) {
    // The program's last frame sets the volume and quits: no update follows it.
    sound->playFileAsync(tone("tone.wav", 2.0, 440.0));
    ASSERT_TRUE(waitForLoad());
    frames(20); // faded in
    for (float volume : {0.25f, 0.0f}) {
        SCOPED_TRACE(volume);
        sound->setVolume(volume);
        sound->system->mixManual(frameSamples, nullptr); // the glide to the new level
        std::vector<float> out(4800 * 2);
        sound->system->mixManual(4800, out.data());
        EXPECT_NEAR(peakLevel(out), 0.5 * volume, 5e-5);
    }
}

TEST_F(SoundSystemTest, ThreeQuickRequestsLeaveTheLastPlaying) {
    std::string one = tone("one.wav", 1.0, 300.0);
    std::string two = tone("two.wav", 2.0, 500.0);
    std::string three = tone("three.wav", 3.0, 700.0);
    sound->playFileAsync(one);
    sound->playFileAsync(two);
    sound->playFileAsync(three);
    EXPECT_EQ(sound->pendingPath, three);
    int mostOpen = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sound->loading && std::chrono::steady_clock::now() < deadline) {
        mostOpen = std::max(mostOpen, sound->system->openSoundCount());
        frame();
    }
    ASSERT_FALSE(sound->loading);
    mostOpen = std::max(mostOpen, sound->system->openSoundCount());
    EXPECT_LE(mostOpen, 2);
    frames(70); // the earlier tracks have faded out, also from the 4096 samples analysed
    EXPECT_TRUE(sound->playing);
    EXPECT_EQ(sound->getLengthMs(), 3000u);
    const float* spectrum = sound->spectrum->spectrumLeft;
    EXPECT_EQ(std::max_element(spectrum, spectrum + 2048) - spectrum, std::lround(700.0 / (48000.0 / 4096.0)));
    EXPECT_LT(spectrumAt(300.0), 0.01f);
    EXPECT_LT(spectrumAt(500.0), 0.01f);
    EXPECT_NE(log().find("three.wav' successfully loaded!"), std::string::npos);
}

TEST_F(SoundSystemTest, BadFileFadesTheOldTrackOutAndLeavesSilence) {
    writeFile(dir.file("empty.ogg"), "");
    writeFile(dir.file("corrupt.ogg"), "OggS but nothing that a decoder could use, only words.");
    const struct {
        std::string path;
        const char* error;
    } cases[] = {
        {dir.file("missing.ogg"), "FMOD Error: (1) "},
        {dir.file("empty.ogg"), "FMOD Error: (2) "},
        {dir.file("corrupt.ogg"), "FMOD Error: (4) "},
    };
    std::string good = tone("good.wav", 5.0, 440.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        sound->playFileAsync(good);
        ASSERT_TRUE(waitForLoad());
        frames(15);
        ASSERT_TRUE(sound->playing);
        SoundDeck* oldDeck = sound->current;

        sound->playFileAsync(c.path);
        ASSERT_TRUE(waitForLoad());
        EXPECT_NE(sound->current, oldDeck);
        EXPECT_EQ(sound->current->sound, nullptr);
        EXPECT_TRUE(oldDeck->fadingOut);
        EXPECT_TRUE(sound->started);
        EXPECT_NE(log().find(c.error), std::string::npos);
        EXPECT_NE(log().find(c.path), std::string::npos);
        frame();
        EXPECT_FALSE(sound->playing); // the silent deck is current now
        frames(60);
        bool oldPlaying = true;
        sound->system->channelIsPlaying(oldDeck->channel, &oldPlaying);
        EXPECT_FALSE(oldPlaying);
        EXPECT_FALSE(oldDeck->fadingOut);
    }
    EXPECT_TRUE(sound->errorFlag);
}

TEST_F(SoundSystemTest, ShutDownWaitsForEveryLoader) {
    // Modules with 2.5 MB of sample data each: opening one reads and parses it all.
    ModuleTone big;
    big.extraData.assign(2500000, 0);
    for (size_t i = 0; i < big.extraData.size(); ++i)
        big.extraData[i] = int8_t((i * 7) & 0x7f);
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        paths.push_back(dir.file("big" + std::to_string(i) + ".xm"));
        writeFile(paths.back(), makeXmModule(big));
    }
    for (const std::string& path : paths)
        sound->playFileAsync(path);
    delete sound; // while the loaders queue and open
    sound = nullptr;
    // The newest request is never skipped, so its loader finished before the end.
    EXPECT_NE(log().find("big2.xm' successfully loaded!"), std::string::npos);
    // The lock comes back for the next owner: its loads run and play.
    sound = new SoundSystem(OutputType::Manual);
    ASSERT_TRUE(sound->init());
    sound->playFileAsync(tone("after.wav", 1.0, 440.0));
    ASSERT_TRUE(waitForLoad());
    frame();
    EXPECT_TRUE(sound->started);
    EXPECT_TRUE(sound->playing);
}

TEST_F(SoundSystemTest, StopWhileATrackLoadsLeavesItUnheard) {
    const std::string first = tone("first.wav", 3.0, 440.0);
    const std::string second = tone("second.wav", 3.0, 660.0);
    sound->playFileAsync(first);
    ASSERT_TRUE(waitForLoad());
    frames(20);
    ASSERT_TRUE(sound->playing);
    // The next request's loader is held back, as a large file's opening would hold it,
    // and stop comes meanwhile.
    SDL_SemWait(SoundSystem::loaderLock);
    sound->playFileAsync(second);
    sound->stop();
    SDL_SemPost(SoundSystem::loaderLock);
    ASSERT_TRUE(waitForLoad());
    frames(3); // the stopped track's 5 ms fade
    float loudest = 0.0f;
    for (int i = 0; i < 30; ++i)
        for (float v : frame())
            loudest = std::max(loudest, std::fabs(v));
    EXPECT_EQ(loudest, 0.0f) << "the track requested before the stop is heard";
    EXPECT_FALSE(sound->started);
    EXPECT_FALSE(sound->playing);
    EXPECT_EQ(log().find("second.wav' successfully loaded!"), std::string::npos);

    // A request after the stop plays as ever.
    sound->playFileAsync(second);
    ASSERT_TRUE(waitForLoad());
    frames(20);
    EXPECT_TRUE(sound->started);
    EXPECT_TRUE(sound->playing);
}

TEST(SoundSystem, WithoutStartUpEveryOperationIsHarmless) {
    SoundSystem sound(OutputType::Manual);
    sound.update(16.0);
    sound.stop();
    sound.setVolume(0.5f);
    EXPECT_EQ(sound.getVolume(), 0.0f);
    EXPECT_EQ(sound.getPositionMs(), 0u);
    EXPECT_EQ(sound.getLengthMs(), 0u);
    EXPECT_EQ(sound.getProgress(), 0.0f);
    EXPECT_FALSE(sound.spectrum->valid);
    EXPECT_EQ(sound.loadSound("whatever.ogg"), nullptr);
    sound.playFileAsync("whatever.ogg");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sound.loading && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(sound.loading);
    EXPECT_FALSE(sound.started);
    EXPECT_EQ(sound.deckA, nullptr);
}

TEST(SoundSystem, WithoutADeviceTheSilentOutputKeepsTime) {
    TempDir dir;
    logOpen(dir.file("log.html"), "Sound test", "", "audio_tests");
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    {
        SoundSystem sound(OutputType::Device);
        EXPECT_TRUE(sound.init());
        EXPECT_EQ(sound.numDrivers, 0);
        EXPECT_EQ(sound.system->outputType(), OutputType::NoSound);
        ASSERT_TRUE(writeSineWav(dir.file("short.wav"), 0.3, 44100, 2, 440.0, 0.5));
        sound.playFileAsync(dir.file("short.wav"));
        auto begin = std::chrono::steady_clock::now();
        bool seenPlaying = false;
        while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(3)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            sound.update(16.0);
            seenPlaying = seenPlaying || sound.playing;
            if (seenPlaying && !sound.playing)
                break;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_TRUE(seenPlaying);
        EXPECT_FALSE(sound.playing);
        EXPECT_TRUE(sound.started);
        EXPECT_GT(seconds, 0.25); // the silent output keeps real time: no faster
    }
    unsetenv("SDL_AUDIODRIVER");
    std::string text = readFile(dir.file("log.html"));
    logClose();
    EXPECT_NE(text.find("Initilized. (48000 hz, 2, 16 bit)"), std::string::npos);
    EXPECT_NE(text.find("No sound device could be opened"), std::string::npos) << "the log says why nothing is heard";
}

TEST_F(SoundSystemTest, SpectrumNobodyWantsIsNotCapturedAndIsCurrentWhenWantedAgain) {
    sound->playFileAsync(tone("sine.wav", 2.0, 1000.0, 1.0));
    ASSERT_TRUE(waitForLoad());
    frames(20); // past the 200 ms fade-in
    ASSERT_TRUE(sound->spectrum->valid);

    sound->captureSpectrum(false); // the window is hidden
    std::fill(sound->spectrum->spectrumLeft, sound->spectrum->spectrumLeft + 2048, 0.0f);
    std::vector<float> heard = frame();
    EXPECT_FALSE(sound->spectrum->valid);
    EXPECT_TRUE(sound->playing);
    EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 0.9f); // the music goes on
    EXPECT_EQ(spectrumAt(1000.0), 0.0f);                            // nothing was computed

    sound->captureSpectrum(true); // shown again: the first update captures what plays now
    frame();
    EXPECT_TRUE(sound->spectrum->valid);
    EXPECT_GT(spectrumAt(1000.0), 0.75f);
}
