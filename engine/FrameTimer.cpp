/*
 * Turns platform counter readings into milliseconds. init and start set the ticks-per-millisecond
 * rate and the starting count. Each tick adds the ticks since the last reading to a running sum,
 * and elapsed and delta are derived from that sum.
 */
#include "engine/FrameTimer.h"

#include "engine/Platform.h"

bool FrameTimer::init() {
    elapsed = 0.0;
    accumulated = 0;
    lastCount = 0;
    int64_t frequency = 0;
    if (!platformCounterFrequency(frequency) || frequency < 1000)
        return false;
    ticksPerMs = static_cast<int32_t>(frequency / 1000.0);
    lastCount = platformCounter();
    return true;
}

void FrameTimer::start() {
    int64_t frequency = 0;
    if (platformCounterFrequency(frequency) && frequency >= 1000)
        ticksPerMs = static_cast<int32_t>(frequency / 1000.0);
    lastCount = platformCounter();
    accumulated = 0;
    delta = 0.0;
    elapsed = 0.0;
}

void FrameTimer::tick() { tickAt(platformCounter()); }

void FrameTimer::tickAt(int64_t now) {
    accumulated += now - lastCount;
    lastCount = now;
    // Elapsed comes from the summed ticks, so rounding never accumulates across frames.
    double t = ticksPerMs > 0 ? static_cast<double>(accumulated) / ticksPerMs : 0.0;
    // Example: at 1000000 ticks per ms, 33000000 summed ticks give t = 33; if elapsed was 16.5
    // before, delta becomes 16.5.
    delta = t - elapsed;
    elapsed = t;
}
