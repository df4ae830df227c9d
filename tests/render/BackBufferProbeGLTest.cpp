// The back buffer's mark: one pixel changed by no more than its lowest bits, a new
// pattern each time, found again while the pixel is untouched and not after it was
// drawn over.
#include "render/BackBufferProbe.h"

#include "engine/Application.h"
#include "support/GlTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace testing_support;

TEST(BackBufferProbe, AMarkChangesOnePixelInvisiblyAndIsFoundUntilDrawnOver) {
    resetGlState();
    glClearColor(0.4f, 0.5f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const std::vector<Rgba> before = readPixels(0, 0, 64, 64);
    const Point2i at(20, 30);
    BackBufferProbe probe;
    Rgba lastMark{};
    for (int round = 0; round < 4; ++round) {
        probe.leaveMark(at);
        EXPECT_TRUE(probe.markHeld()) << round;
        const std::vector<Rgba> after = readPixels(0, 0, 64, 64);
        int changed = 0;
        for (size_t i = 0; i < after.size(); ++i) {
            const int d = std::abs(after[i].r - before[i].r) + std::abs(after[i].g - before[i].g) +
                          std::abs(after[i].b - before[i].b);
            if (d != 0) {
                ++changed;
                EXPECT_EQ(i, static_cast<size_t>(at.y * 64 + at.x)) << round;
                EXPECT_LE(d, 2) << "only the lowest bits turn over";
            }
        }
        EXPECT_EQ(changed, 1) << round;
        const Rgba mark = after[static_cast<size_t>(at.y * 64 + at.x)];
        if (round > 0) {
            EXPECT_FALSE(mark.r == lastMark.r && mark.g == lastMark.g && mark.b == lastMark.b)
                << "each mark differs from the last";
        }
        lastMark = mark;
        // The pixel as the next frame would draw it: the mark is gone.
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_FALSE(probe.markHeld()) << round;
    }
    resetGlState();
}
