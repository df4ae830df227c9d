#pragma once
// The frame timer: counts platform counter ticks since the last start and keeps the
// elapsed time and the time between the last two ticks, in milliseconds. Main thread.

#include <cstdint>

struct FrameTimer {
    int32_t ticksPerMs = 0;  // counter ticks per ms, truncated (1000000 on Linux)
    double elapsed = 0.0;    // ms since the last start (or init), as of the last tick
    double delta = 0.0;      // ms between the last two ticks
    int64_t accumulated = 0; // counter ticks summed since the last start (or init)
    int64_t lastCount = 0;   // counter value at the last tick, start or init

    bool init();  // false when the platform has no high-resolution counter
    void start(); // elapsed and delta start again from 0
    void tick();
    void tickAt(int64_t now); // tick with a given counter value
};
