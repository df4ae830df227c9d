/*
 * Checks FrameTimer by feeding counter values by hand through tickAt and then through the real
 * counter with tick. init sets ticksPerMs and lastCount. Each tick sets delta from the last two
 * counts and elapsed from all the ticks summed since start. start clears elapsed, delta and
 * accumulated, so the next delta is measured from that call.
 */
#include "engine/FrameTimer.h"

#include <gtest/gtest.h>

TEST(FrameTimer, ElapsedComesFromSummedTicksAndDeltaFromTheLastTwo) {
    FrameTimer timer;
    ASSERT_TRUE(timer.init());
    EXPECT_EQ(timer.ticksPerMs, 1000000); // nanosecond counter
    int64_t base = timer.lastCount;

    timer.tickAt(base + 16'500'000);
    EXPECT_DOUBLE_EQ(timer.elapsed, 16.5);
    EXPECT_DOUBLE_EQ(timer.delta, 16.5);

    timer.tickAt(base + 16'500'000); // no counter change: delta 0, elapsed unchanged
    EXPECT_DOUBLE_EQ(timer.delta, 0.0);
    EXPECT_DOUBLE_EQ(timer.elapsed, 16.5);

    // A million frames of 1/3 ms do not drift: elapsed is derived, not summed.
    int64_t now = base + 16'500'000;
    for (int i = 0; i < 1'000'000; ++i) {
        now += 333'333;
        timer.tickAt(now);
    }
    // Each step is 333,333 ticks, 0.333333 ms at 1,000,000 ticks per ms, and a million of them sum
    // exactly to 333,333,000,000 ticks. Only a value derived from that integer sum can be exactly
    // 16.5 + 333333.0 ms.
    EXPECT_DOUBLE_EQ(timer.elapsed, 16.5 + 333333.0);
}

TEST(FrameTimer, StartMakesTheNextDeltaTheTimeSinceStart) {
    FrameTimer timer;
    ASSERT_TRUE(timer.init());
    for (int i = 1; i <= 100; ++i)
        timer.tickAt(timer.lastCount + 10'000'000);
    // 100 ticks of 10,000,000 each make 1,000,000,000 ticks, which is 1000 ms.
    EXPECT_NEAR(timer.elapsed, 1000.0, 1e-9);

    timer.start();
    EXPECT_EQ(timer.elapsed, 0.0);
    EXPECT_EQ(timer.delta, 0.0);
    EXPECT_EQ(timer.accumulated, 0);
    timer.tickAt(timer.lastCount + 5'000'000);
    EXPECT_DOUBLE_EQ(timer.delta, 5.0);
    EXPECT_DOUBLE_EQ(timer.elapsed, 5.0);
}

TEST(FrameTimer, RealTicksMoveForward) {
    FrameTimer timer;
    ASSERT_TRUE(timer.init());
    timer.start();
    timer.tick();
    double first = timer.elapsed;
    timer.tick();
    EXPECT_GE(timer.elapsed, first);
    EXPECT_GE(timer.delta, 0.0);
}
