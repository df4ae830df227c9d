// The sound system's pause and seek: a paused track holds its place and never ends, a
// crossfade loses its outgoing side, a new track starts unpaused, and a seek reads its
// new place in the next frame (see SoundSystemFixture.h for how frames are mixed).

#include "audio/SoundSystem.h"
#include "support/AudioFiles.h"
#include "support/SoundSystemFixture.h"

#include <SDL/SDL_mutex.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace testing_support;

namespace {

float loudest(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float v : samples)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

} // namespace

TEST_F(SoundSystemTest, APausedTrackHoldsItsPlaceAndNeverEnds) {
    sound->playFileAsync(tone("short.wav", 1.5, 440.0));
    ASSERT_TRUE(waitForLoad());
    frames(30); // 500 ms
    sound->pause();
    EXPECT_TRUE(sound->isPaused());
    frame(); // the 5 ms fade
    const unsigned held = sound->getPositionMs();
    EXPECT_NEAR(held, 505.0, 17.0);
    // Held for three times the track's length: silent, in place, still playing, and the
    // spectrum falls to nothing while the output goes on.
    float heard = 0.0f;
    for (int i = 0; i < 270; ++i) {
        heard = std::max(heard, loudest(frame()));
        ASSERT_TRUE(sound->playing) << i;
        ASSERT_EQ(sound->getPositionMs(), held) << i;
    }
    EXPECT_EQ(heard, 0.0f);
    EXPECT_TRUE(sound->spectrum->valid);
    EXPECT_EQ(*std::max_element(sound->spectrum->spectrumLeft, sound->spectrum->spectrumLeft + 2048), 0.0f);
    EXPECT_FLOAT_EQ(sound->current->fadeLevel, 1.0f);

    sound->resume();
    EXPECT_FALSE(sound->isPaused());
    frames(6);
    EXPECT_GT(loudest(frame()), 0.45f);
    EXPECT_NEAR(sound->getPositionMs(), held + 7 * frameMs, 2.0);
    // The rest of the track, then its end as ever.
    int left = 0;
    while (sound->playing && left < 200) {
        frame();
        ++left;
    }
    EXPECT_NEAR(left * frameMs, 1500.0 - held - 7 * frameMs, 2 * frameMs);
    EXPECT_TRUE(sound->started);
}

TEST_F(SoundSystemTest, PausingDuringACrossfadeEndsItsOutgoingSideAndHoldsTheRise) {
    sound->playFileAsync(tone("old.wav", 5.0, 440.0));
    ASSERT_TRUE(waitForLoad());
    frames(30);
    SoundDeck* oldDeck = sound->current;
    sound->playFileAsync(tone("new.wav", 5.0, 1000.0));
    ASSERT_TRUE(waitForLoad());
    frames(3); // 50 ms into the crossfade: the old track at 95 %, the new at 25 %
    SoundDeck* newDeck = sound->current;
    ASSERT_NE(oldDeck, newDeck);
    ASSERT_TRUE(oldDeck->fadingOut);
    const float rise = newDeck->fadeLevel;
    EXPECT_NEAR(rise, 0.25f, 0.01f);

    sound->pause();
    EXPECT_FALSE(oldDeck->fadingOut);
    const std::vector<float> fading = channelOf(frame(), 0);
    for (size_t i = rate / 200; i < fading.size(); ++i)
        ASSERT_EQ(fading[i], 0.0f) << i;
    bool oldPlaying = true;
    sound->system->channelIsPlaying(oldDeck->channel, &oldPlaying);
    EXPECT_FALSE(oldPlaying) << "the outgoing track is gone, not waiting for the resume";
    frames(30);
    EXPECT_FLOAT_EQ(newDeck->fadeLevel, rise) << "the rise waits for the resume";

    sound->resume();
    frames(2);
    EXPECT_GT(newDeck->fadeLevel, rise);
    // Only the new track comes back: the old tone is nowhere in what follows.
    std::vector<float> after;
    for (int i = 0; i < 6; ++i) {
        const std::vector<float> left = channelOf(frame(), 0);
        after.insert(after.end(), left.begin(), left.end());
    }
    EXPECT_NEAR(toneFrequency(after, rate), 1000.0, 5.0);
}

TEST_F(SoundSystemTest, ANewTrackStartsUnpausedAndThePausedOneGoesAtOnce) {
    sound->playFileAsync(tone("first.wav", 5.0, 440.0));
    ASSERT_TRUE(waitForLoad());
    frames(20);
    sound->pause();
    frames(5);
    sound->playFileAsync(tone("second.wav", 5.0, 1000.0));
    EXPECT_FALSE(sound->isPaused());
    ASSERT_TRUE(waitForLoad());
    std::vector<float> heard;
    for (int i = 0; i < 20; ++i) {
        const std::vector<float> left = channelOf(frame(), 0);
        heard.insert(heard.end(), left.begin(), left.end());
    }
    EXPECT_NEAR(toneFrequency(std::vector<float>(heard.begin() + rate / 10, heard.end()), rate), 1000.0, 5.0);
    EXPECT_FLOAT_EQ(sound->current->fadeLevel, 1.0f);
    EXPECT_FALSE(sound->current->other->fadingOut);
    EXPECT_TRUE(sound->playing);

    // Stop while paused leaves nothing paused.
    sound->pause();
    sound->stop();
    EXPECT_FALSE(sound->isPaused());
    EXPECT_FALSE(sound->current->held);
}

TEST_F(SoundSystemTest, APauseWhileATrackOpensStartsItPaused) {
    // The loader is held back, as a large file's opening would hold it, and the listener
    // pauses meanwhile: the track arrives held, and is heard from its start on resume.
    SDL_SemWait(SoundSystem::loaderLock);
    sound->playFileAsync(tone("slow.wav", 3.0, 440.0));
    sound->pause();
    SDL_SemPost(SoundSystem::loaderLock);
    ASSERT_TRUE(waitForLoad());
    float heard = 0.0f;
    for (int i = 0; i < 20; ++i)
        heard = std::max(heard, loudest(frame()));
    EXPECT_EQ(heard, 0.0f);
    EXPECT_TRUE(sound->started);
    EXPECT_TRUE(sound->playing);
    EXPECT_EQ(sound->getPositionMs(), 0u);
    sound->resume();
    frames(20);
    EXPECT_NEAR(sound->getPositionMs(), 20 * frameMs, 2.0);
    EXPECT_GT(loudest(frame()), 0.45f);
}

TEST_F(SoundSystemTest, ASeekReadsInTheNextFrameAndEndsTheTrackAtItsEnd) {
    EXPECT_FALSE(sound->seekTo(1000)) << "nothing plays";
    sound->playFileAsync(tone("four.wav", 4.0, 440.0));
    ASSERT_TRUE(waitForLoad());
    frames(10);
    struct Step {
        int64_t target;
        bool pausedFirst;
        unsigned position; // read in the frame after the seek, before anything is mixed
    };
    const Step steps[] = {
        {2500, false, 2500}, {-700, false, 0}, {1234, true, 1234}, {3900, false, 3900},
    };
    uint64_t seeks = sound->seekCount();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.target);
        if (step.pausedFirst)
            sound->pause();
        ASSERT_TRUE(sound->seekTo(step.target));
        EXPECT_EQ(sound->seekCount(), ++seeks);
        sound->update(frameMs);
        EXPECT_EQ(sound->getPositionMs(), step.position);
        EXPECT_NEAR(sound->getProgress(), step.position / 4000.0, 1e-6);
        EXPECT_EQ(sound->isPaused(), step.pausedFirst);
        if (step.pausedFirst) {
            frames(10);
            EXPECT_EQ(sound->getPositionMs(), step.position) << "a seek while paused stays paused";
            sound->resume();
        }
        frames(3);
        EXPECT_TRUE(sound->playing);
    }
    // At or past the end: the track ends as if it had played there.
    sound->seekTo(2000);
    frames(2);
    ASSERT_TRUE(sound->seekTo(4000));
    frame();
    EXPECT_FALSE(sound->playing);
    EXPECT_TRUE(sound->started);
    EXPECT_FALSE(sound->seekTo(100)) << "an ended track does not come back";
}
