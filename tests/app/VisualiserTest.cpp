// The visualiser's band levels: targets from the spectrum, the one-second fall, the
// 0..10 range, and where each box stands. Drawing is covered by VisualiserGLTest.
#include "app/Visualiser.h"
#include "audio/SpectrumData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Every bin of both channels gets the same value, so bands differ only by their lift towards the
// high end.
void fillSpectrum(SpectrumData& data, float value) {
    for (int i = 0; i < SpectrumData::spectrumSize; ++i)
        data.spectrumLeft[i] = data.spectrumRight[i] = value;
}

} // namespace

// Before any update every bar sits at 1, not 0.
TEST(Visualiser, StartsWithEveryBarAtOne) {
    SpectrumData data;
    Visualiser visualiser(&data);
    for (int j = 0; j < Visualiser::bandCount; ++j)
        ASSERT_EQ(visualiser.bars[j], 1.0f);
}

TEST(Visualiser, TargetsSumThreeBinsOfBothChannelsAndLiftHighBands) {
    SpectrumData data;
    // Only band 0's bins and band 100's bins carry anything; bins past 767 never count.
    data.spectrumLeft[0] = 0.01f;
    data.spectrumRight[1] = 0.02f;
    data.spectrumLeft[2] = 0.03f;
    data.spectrumLeft[300] = 0.03f;
    data.spectrumRight[302] = 0.03f;
    // 256 bands of 3 bins use bins 0 to 767, so these large values must leave band 255 at 0.
    for (int i = 768; i < SpectrumData::spectrumSize; ++i)
        data.spectrumLeft[i] = 5.0f;
    Visualiser visualiser(&data);
    // Band 0 sums bins 0 to 2 of both channels: (0.01 + 0.02 + 0.03) * 70 / 3 = 1.4.
    EXPECT_NEAR(visualiser.target(0), 0.06f * 70 / 3, 1e-5);
    // Band 100 reads bins 300 to 302 (0.03 + 0.03) and is lifted by 1 + (100/100)^2 = 2, giving
    // 2.8.
    EXPECT_NEAR(visualiser.target(100), 0.06f * 70 / 3 * 2.0f, 1e-5);
    EXPECT_EQ(visualiser.target(1), 0.0f);
    EXPECT_EQ(visualiser.target(255), 0.0f);
    fillSpectrum(data, 0.001f);
    // With all bins equal, the ratio is band 255's lift alone: 1 + 2.55^2 = 7.5025.
    EXPECT_NEAR(visualiser.target(255) / visualiser.target(0), 1 + 2.55 * 2.55, 1e-4);
}

TEST(Visualiser, SilenceDecaysWithAOneSecondTimeConstant) {
    SpectrumData data; // all zero
    Visualiser visualiser(&data);
    for (int j = 0; j < Visualiser::bandCount; ++j)
        visualiser.bars[j] = 8.0f;
    // 1000 frames of 1 ms: each removes a thousandth of what is left, so after one
    // second e^-1 of the level remains.
    for (int frame = 0; frame < 1000; ++frame)
        visualiser.update(1.0);
    // Steps of 51 check bands 0, 51, 102, 153, 204 and 255.
    for (int j = 0; j < Visualiser::bandCount; j += 51)
        EXPECT_NEAR(visualiser.bars[j], 8.0f * std::exp(-1.0f), 0.01f) << j;
    // Half a second more in 16 ms frames: it keeps falling and never goes below 0.
    const float before = visualiser.bars[0];
    // 31 frames of 16 ms is 496 ms: (1 - 0.016)^31 is about 0.61 of the level, under the 0.62
    // bound.
    for (int frame = 0; frame < 31; ++frame)
        visualiser.update(16.0);
    EXPECT_LT(visualiser.bars[0], before * 0.62f);
    EXPECT_GT(visualiser.bars[0], 0.0f);
}

TEST(Visualiser, BarsRiseAtOnceFallTowardsTheTargetAndStayInRange) {
    // Only bar 0 is checked, whose lift is 1, so its target is 6 bins * spectrum * 70 / 3: 0.03
    // gives 4.2, 1.0 gives 140 (held at 10), 0.01 gives 1.4. A falling bar moves dt/1000 of the
    // gap: 5 towards 1.4 over 500 ms lands on 3.2. With spectrum -1 the target is -140, so 3 falls
    // by 0.016 * 143 to 0.712, while 0.1 would fall below 0 and is held there.
    struct Case {
        const char* what;
        float start;       // bar before the frame
        float spectrum;    // every bin's value
        double dt;
        float expected;
    } cases[] = {
        {"rises at once to the target", 0.5f, 0.03f, 16.0, 0.03f * 6 * 70 / 3},
        {"target above 10 is held at 10", 1.0f, 1.0f, 16.0, 10.0f},
        {"falls by dt/1000 of the gap", 5.0f, 0.0f, 100.0, 4.5f},
        {"falls onto a nonzero target", 5.0f, 0.01f, 500.0, (5.0f + 1.4f) / 2},
        {"a one-second frame drops onto the target", 7.0f, 0.01f, 1000.0, 1.4f},
        {"a longer frame never falls below the target", 7.0f, 0.01f, 5000.0, 1.4f},
        {"a frame of no time leaves a falling bar", 7.0f, 0.0f, 0.0, 7.0f},
        {"a negative frame moves nothing up", 7.0f, 0.0f, -50.0, 7.0f},
        {"falls towards a negative target", 3.0f, -1.0f, 16.0, 3.0f - 0.016f * 143},
        {"never below 0", 0.1f, -1.0f, 16.0, 0.0f},
    };
    for (const Case& c : cases) {
        SpectrumData data;
        fillSpectrum(data, c.spectrum);
        Visualiser visualiser(&data);
        visualiser.bars[0] = c.start;
        visualiser.update(c.dt);
        EXPECT_NEAR(visualiser.bars[0], c.expected, 1e-4) << c.what;
    }
}

TEST(Visualiser, BrokenSpectrumValuesNeverLeaveTheRange) {
    SpectrumData data;
    fillSpectrum(data, std::numeric_limits<float>::quiet_NaN());
    // Band 1's bins are cleared so that its sum is a plain +infinity rather than NaN.
    for (int i = 3; i < 6; ++i)
        data.spectrumLeft[i] = data.spectrumRight[i] = 0.0f;
    data.spectrumLeft[3] = std::numeric_limits<float>::infinity();
    Visualiser visualiser(&data);
    visualiser.update(16.0);
    for (int j = 0; j < Visualiser::bandCount; ++j) {
        EXPECT_GE(visualiser.bars[j], 0.0f) << j;
        EXPECT_LE(visualiser.bars[j], 10.0f) << j;
    }
    // An infinite target is held at the top of the range.
    EXPECT_EQ(visualiser.bars[1], 10.0f);
}

TEST(Visualiser, WithoutASourceTheBarsKeepTheirLevels) {
    // With no spectrum, update leaves the starting level of 1 untouched and the wave mean is 0.
    Visualiser visualiser(nullptr);
    visualiser.update(500.0);
    EXPECT_EQ(visualiser.bars[17], 1.0f);
    EXPECT_EQ(visualiser.meanWave(), 0.0f);
}

TEST(Visualiser, MeanWaveAveragesBothChannels) {
    SpectrumData data;
    for (int k = 0; k < SpectrumData::waveSize; ++k) {
        data.waveLeft[k] = 0.5f;
        // The right channel's +0.25 and -0.25 cancel in pairs, leaving the mean of both channels
        // at half of 0.5.
        data.waveRight[k] = k % 2 ? 0.25f : -0.25f;
    }
    Visualiser visualiser(&data);
    EXPECT_FLOAT_EQ(visualiser.meanWave(), 0.25f);
}

TEST(Visualiser, BoxNStandsInColumnNOver16AndRowNMod16) {
    // Box n: a 0.4 x 0.4 base centred at (i - 7.5, k - 7.5), 0.4 x height tall, lifted by
    // height / 4 (so it spans 0.05 to 0.45 of the height), every corner in (r, 0, 0, a).
    const struct {
        int n;
        float height, red, alpha;
    } cases[] = {{0, 1.0f, 0.05f, 0.5f}, {17, 11.0f, 0.8f, 1.0f}, {255, 0.1f, 0.2f, 0.75f}, {240, 4.1f, 0.3f, 0.5f}};
    Visualiser visualiser(nullptr);
    for (const auto& c : cases) {
        visualiser.placeBox(c.n, c.height, c.red, c.alpha);
        // Example: n = 17 lies in column 1 and row 1, centred at (-6.5, -6.5).
        const float x = static_cast<float>(c.n / 16) - 7.5f, y = static_cast<float>(c.n % 16) - 7.5f;
        // Each box owns 24 corners: 3 floats of position and 4 of colour per corner.
        const float* v = visualiser.vertices + c.n * 24 * 3;
        const float* colour = visualiser.colours + c.n * 24 * 4;
        // Bounds start far outside any box so that the first corner replaces them.
        float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
        for (int corner = 0; corner < 24; ++corner) {
            for (int axis = 0; axis < 3; ++axis) {
                low[axis] = std::min(low[axis], v[corner * 3 + axis]);
                high[axis] = std::max(high[axis], v[corner * 3 + axis]);
            }
            EXPECT_EQ(colour[corner * 4], c.red) << c.n;
            EXPECT_EQ(colour[corner * 4 + 1], 0.0f) << c.n;
            EXPECT_EQ(colour[corner * 4 + 2], 0.0f) << c.n;
            EXPECT_EQ(colour[corner * 4 + 3], c.alpha) << c.n;
        }
        EXPECT_FLOAT_EQ(low[0], x - 0.2f) << c.n;
        EXPECT_FLOAT_EQ(high[0], x + 0.2f) << c.n;
        EXPECT_FLOAT_EQ(low[1], y - 0.2f) << c.n;
        EXPECT_FLOAT_EQ(high[1], y + 0.2f) << c.n;
        // Heights above 10 are placed as given: for 11 the box spans z from 0.55 to 4.95.
        EXPECT_NEAR(low[2], 0.05f * c.height, 1e-5) << c.n;
        EXPECT_NEAR(high[2], 0.45f * c.height, 1e-5) << c.n;
    }
}
