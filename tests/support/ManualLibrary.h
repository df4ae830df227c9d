#pragma once
// A sound library on the manual output, for tests that mix frame by frame and read
// exactly what was mixed.

#include "audio/Sound.h"
#include "audio/SoundLibrary.h"
#include "audio/SoundResult.h"
#include "support/AudioFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace testing_support {

struct ManualLibrary {
    ManualLibrary() {
        SoundLibrary::create(&library, OutputType::Manual);
        result = library->init(maxSoundChannels, 0, nullptr);
    }
    ~ManualLibrary() { library->release(); }
    // Mixes frames and returns them (stereo).
    std::vector<float> mix(size_t frames) {
        std::vector<float> out(frames * 2);
        library->mixManual(int(frames), out.data());
        return out;
    }
    // Mixes until the channel ends (or limit seconds), returning what was mixed.
    std::vector<float> playToEnd(Channel channel, double limitSeconds = 30.0) {
        std::vector<float> all;
        std::vector<float> block(2 * 1024);
        bool playing = true;
        for (int i = 0; playing && i < limitSeconds * outputRate / 1024; ++i) {
            library->mixManual(1024, block.data());
            all.insert(all.end(), block.begin(), block.end());
            library->channelIsPlaying(channel, &playing);
        }
        return all;
    }
    // The length once it is final: a module's walk through its song ends a moment after
    // opening, and the length query never waits for it.
    unsigned finalLength(Sound* sound, int timeUnit = TimeUnit::Ms) {
        EXPECT_TRUE(waitForFinalLength(library, sound));
        unsigned length = 0;
        EXPECT_EQ(library->soundGetLength(sound, &length, timeUnit), SoundResult::Ok);
        return length;
    }
    static constexpr int outputRate = 48000;
    SoundLibrary* library = nullptr;
    int result = -1;
};

} // namespace testing_support
