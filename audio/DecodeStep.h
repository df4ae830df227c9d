#pragma once
// What the two decoders (ModuleDecoder, SampledDecoder) share: the size of one decoding
// step and how a length in seconds becomes the milliseconds the library reports.

#include <cmath>
#include <cstddef>

// Frames a decoder produces per step: 85 ms at 48 kHz, small against the ring.
constexpr size_t decodeStepFrames = 4096;
// Frames the rate converter may give beyond the exact ratio in one step; the decoding
// thread keeps this much room beyond a step before it decodes the next.
constexpr size_t converterSlack = 1024;

// A length in seconds as whole milliseconds; 0 when it is not finite, not positive, or
// longer than a day (a broken header, not music).
inline unsigned millisecondsOf(double seconds) {
    constexpr double longestTrackSeconds = 24.0 * 3600.0;
    if (!std::isfinite(seconds) || seconds <= 0.0 || seconds > longestTrackSeconds)
        return 0;
    return static_cast<unsigned>(seconds * 1000.0 + 0.5);
}
