#include "audio/SpectrumLoops.h"

#include "audio/SoundLibrary.h"

#include <cmath>
#include <cstring>

namespace {

// The window's gain is worked out as it goes (the same float arithmetic as a table,
// without its 16 KB in the cache). Fixed length and unaliased, so the compiler
// vectorises it.
inline __attribute__((always_inline)) void applyWindowLoop(float* __restrict out, const float* __restrict frames,
                                                           bool triangle) {
    if (!triangle) {
        std::memcpy(out, frames, captureFrames * 2 * sizeof(float));
        return;
    }
    for (int i = 0; i < captureFrames; ++i) {
        float gain = 1.0f - std::fabs(2.0f * float(i) / float(captureFrames) - 1.0f);
        out[i * 2] = frames[i * 2] * gain;
        out[i * 2 + 1] = frames[i * 2 + 1] * gain;
    }
}

// Four floats as one value, with the compiler's generic vector operations (no particular
// instruction set): two complex bins.
typedef float Float4 __attribute__((vector_size(16)));
Float4 load4(const float* from) {
    Float4 v;
    std::memcpy(&v, from, sizeof v);
    return v;
}
void store4(float* to, Float4 v) { std::memcpy(to, &v, sizeof v); }

// Left's bin k is (Z[k] + conj Z[n-k]) / 2 and right's is (Z[k] - conj Z[n-k]) / 2i (n-k
// read as 0 for k = 0). Four bins at a time, Z[n-k] read backwards and turned round in
// registers, giving the squared magnitudes; then a vectorised pass of square roots.
inline __attribute__((always_inline)) void splitMagnitudesLoop(const float* __restrict z, float* __restrict left,
                                                               float* __restrict right, float scale) {
    constexpr int n = captureFrames;
    constexpr int bins = n / 2;
    for (int k = 0; k < 4; ++k) {
        int m = (n - k) % n;
        float sumRe = z[k * 2] + z[m * 2];
        float sumIm = z[k * 2 + 1] - z[m * 2 + 1];
        float diffRe = z[k * 2] - z[m * 2];
        float diffIm = z[k * 2 + 1] + z[m * 2 + 1];
        left[k] = sumRe * sumRe + sumIm * sumIm;
        right[k] = diffRe * diffRe + diffIm * diffIm;
    }
    const Float4 conjugate = {1.0f, -1.0f, 1.0f, -1.0f};
    for (int k = 4; k < bins; k += 4) {
        Float4 z0 = load4(z + k * 2);     // bins k, k+1
        Float4 z1 = load4(z + k * 2 + 4); // bins k+2, k+3
        Float4 high = load4(z + (n - k - 1) * 2); // bins n-k-1, n-k
        Float4 low = load4(z + (n - k - 3) * 2);  // bins n-k-3, n-k-2
        Float4 m0 = __builtin_shufflevector(high, high, 2, 3, 0, 1) * conjugate; // conj Z[n-k], conj Z[n-k-1]
        Float4 m1 = __builtin_shufflevector(low, low, 2, 3, 0, 1) * conjugate;
        Float4 sum0 = z0 + m0, sum1 = z1 + m1, diff0 = z0 - m0, diff1 = z1 - m1;
        sum0 *= sum0;
        sum1 *= sum1;
        diff0 *= diff0;
        diff1 *= diff1;
        store4(left + k,
               __builtin_shufflevector(sum0, sum1, 0, 2, 4, 6) + __builtin_shufflevector(sum0, sum1, 1, 3, 5, 7));
        store4(right + k,
               __builtin_shufflevector(diff0, diff1, 0, 2, 4, 6) + __builtin_shufflevector(diff0, diff1, 1, 3, 5, 7));
    }
    for (int k = 0; k < bins; ++k) {
        left[k] = std::sqrt(left[k]) * scale;
        right[k] = std::sqrt(right[k]) * scale;
    }
}

void applyWindowPlain(float* out, const float* frames, bool triangle) { applyWindowLoop(out, frames, triangle); }
void splitMagnitudesPlain(const float* z, float* left, float* right, float scale) {
    splitMagnitudesLoop(z, left, right, scale);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void applyWindowWide(float* out, const float* frames, bool triangle) {
    applyWindowLoop(out, frames, triangle);
}
__attribute__((target("avx2"))) void splitMagnitudesWide(const float* z, float* left, float* right, float scale) {
    splitMagnitudesLoop(z, left, right, scale);
}
const SpectrumLoops wideSpectrumLoops = {applyWindowWide, splitMagnitudesWide};

bool processorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
const SpectrumLoops& wideSpectrumLoops = plainSpectrumLoops;
bool processorHasAvx2() { return false; }
#endif

} // namespace

const SpectrumLoops plainSpectrumLoops = {applyWindowPlain, splitMagnitudesPlain};

const SpectrumLoops& spectrumLoops() {
    static const SpectrumLoops& chosen = processorHasAvx2() ? wideSpectrumLoops : plainSpectrumLoops;
    return chosen;
}
