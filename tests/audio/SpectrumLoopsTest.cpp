// The spectra's inner loops: the build this processor runs (the wide one where it has
// the instructions; where it has not, both are plain and the test still runs) gives what
// the plain build gives, window by window, with FFTW's transform between the two loops.

#include "audio/SoundLibrary.h"
#include "audio/SpectrumLoops.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// One capture's worth of stereo frames: noise on the left, a 440 Hz tone on the right,
// each at half scale.
std::vector<float> noiseAndTone() {
    std::vector<float> frames(captureFrames * 2);
    uint32_t noise = 12345;
    for (int i = 0; i < captureFrames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        frames[size_t(i) * 2] = float(double(noise >> 8) / double(1u << 24) - 0.5);
        frames[size_t(i) * 2 + 1] = float(0.5 * std::sin(2.0 * M_PI * 440.0 * i / 48000.0));
    }
    return frames;
}

float largestOf(const std::vector<float>& values) {
    float largest = 0.0f;
    for (float v : values)
        largest = std::max(largest, std::fabs(v));
    return largest;
}

} // namespace

TEST(SpectrumLoops, TheProcessorsBuildMatchesThePlainOne) {
    const SpectrumLoops* builds[2] = {&plainSpectrumLoops, &spectrumLoops()};
    const std::vector<float> frames = noiseAndTone();
    fftwf_complex* in = fftwf_alloc_complex(captureFrames);
    fftwf_complex* out = fftwf_alloc_complex(captureFrames);
    fftwf_plan plan = fftwf_plan_dft_1d(captureFrames, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    ASSERT_NE(plan, nullptr);
    for (bool triangle : {false, true}) {
        SCOPED_TRACE(triangle ? "triangle" : "rectangle");
        std::vector<float> windowed[2];
        for (int b = 0; b < 2; ++b) {
            windowed[b].assign(captureFrames * 2, -1.0f);
            builds[b]->applyWindow(windowed[b].data(), frames.data(), triangle);
        }
        const float window = largestOf(windowed[0]);
        ASSERT_GT(window, 0.4f);
        for (size_t i = 0; i < windowed[0].size(); ++i)
            ASSERT_NEAR(windowed[1][i], windowed[0][i], window * 1e-6f) << "sample " << i;

        std::copy(windowed[0].begin(), windowed[0].end(), &in[0][0]);
        fftwf_execute(plan);
        std::vector<float> sides[2][2]; // [build][side]
        for (int b = 0; b < 2; ++b) {
            sides[b][0].assign(captureFrames / 2, -1.0f);
            sides[b][1].assign(captureFrames / 2, -1.0f);
            builds[b]->splitMagnitudes(&out[0][0], sides[b][0].data(), sides[b][1].data(), 1.0f / captureFrames);
        }
        for (int side = 0; side < 2; ++side) {
            const float largest = largestOf(sides[0][side]);
            ASSERT_GT(largest, 0.01f);
            for (size_t k = 0; k < sides[0][side].size(); ++k)
                ASSERT_NEAR(sides[1][side][k], sides[0][side][k], largest * 1e-6f) << "side " << side << " bin " << k;
        }
        // The split is a real one: the tone stands out on the right, at 440 Hz.
        const std::vector<float>& right = sides[0][1];
        const size_t peak = size_t(std::max_element(right.begin(), right.end()) - right.begin());
        EXPECT_EQ(peak, size_t(std::lround(440.0 / (48000.0 / captureFrames))));
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
