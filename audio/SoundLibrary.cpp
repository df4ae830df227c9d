#include "audio/SoundLibrary.h"

#include "audio/Sound.h"
#include "audio/SoundResult.h"

#include <SDL/SDL.h>
#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A channel's status word: generation << 8 | state. Changing both at once lets a stale
// handle be told from the slot's new tenant without a lock on the audio thread.
enum ChannelState : uint32_t { Idle = 0, Playing = 1, Ended = 2, Stopped = 3 };
constexpr uint32_t stateMask = 0xff;

// Largest block the mixer handles in one pass; longer requests are split. 4096 frames
// is 85 ms at 48 kHz, above any device buffer SDL hands out here.
constexpr size_t mixBlockFrames = 4096;
// Frames a stream decodes before its channel starts: 85 ms at 48 kHz, so the first
// device buffers never meet an empty ring. Waited for on the loader's thread.
constexpr size_t prerollFrames = 4096;
constexpr std::chrono::milliseconds prerollWait(100);
// When the manual output has to wait for a stream, it waits for the ring to be as full
// as its decoding thread fills it (all but one decoding step): a test or benchmark mixing
// faster than real time then wakes once per ring rather than once per decoded chunk,
// and the decoding thread fills it in one go instead of taking turns with the mixer on
// a shared core.
constexpr size_t manualRefillFrames = Sound::ringFrames;
// A channel stopped, or whose sound is released, while it is heard does not end in one
// sample (a click): its next frames are faded to silence over 5 ms, at most this many.
constexpr size_t maxFadeTailFrames = 512;

std::mutex fftwPlanLock; // FFTW's planner is not thread-safe; executing a plan is
// A library starts with FFTW's rule-of-thumb plan for the 4096-point transform. A
// thread of its own then times a few ways of doing it (FFTW keeps what it learnt for the
// rest of the process), which makes each spectrum about a fifth cheaper, and swaps the
// better plan in. It waits a while first, so that the timing does not compete with the
// program's start-up; once the process has learnt the transform, later libraries take
// the better plan at once. The limit bounds the one-off cost on a busy machine.
constexpr double fftPlanningSeconds = 0.3;
constexpr std::chrono::milliseconds fftPlanningDelay(2000);

// One channel's run of frames added into the mix, its gain moving by step a frame from
// base + step: fixed length and unaliased, so the compiler vectorises it.
constexpr size_t mixRunFrames = 256;
struct RampSteps {
    float steps[mixRunFrames * 2]; // frame number + 1 for each sample of a run
    RampSteps() {
        for (size_t i = 0; i < mixRunFrames * 2; ++i)
            steps[i] = float(i / 2 + 1);
    }
};
const RampSteps rampSteps;

void addRun(float* __restrict out, const float* __restrict in, float base, float step) {
    for (size_t i = 0; i < mixRunFrames * 2; ++i)
        out[i] += in[i] * (base + step * rampSteps.steps[i]);
}

void setRun(float* __restrict out, const float* __restrict in, float base, float step) {
    for (size_t i = 0; i < mixRunFrames * 2; ++i)
        out[i] = in[i] * (base + step * rampSteps.steps[i]);
}

// count frames of one channel into the mix, the gain moving by step a frame from
// base + step; the first channel of a block writes it (add false), the others add.
void mixFrames(float* out, const float* in, size_t count, float base, float step, bool add) {
    size_t f = 0;
    for (; f + mixRunFrames <= count; f += mixRunFrames) {
        if (add)
            addRun(out + f * 2, in + f * 2, base + step * float(f), step);
        else
            setRun(out + f * 2, in + f * 2, base + step * float(f), step);
    }
    for (; f < count; ++f) {
        float frameGain = base + step * float(f + 1);
        float left = in[f * 2] * frameGain;
        float right = in[f * 2 + 1] * frameGain;
        out[f * 2] = add ? out[f * 2] + left : left;
        out[f * 2 + 1] = add ? out[f * 2 + 1] + right : right;
    }
}

// The newest captured frames times the window's gain for each frame, as FFTW's
// interleaved complex input (left real, right imaginary); the triangle's gain is worked
// out as it goes (the same float arithmetic as a table, without its 16 KB in the cache).
// Fixed length and unaliased, so the compiler vectorises it.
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

// Both channels' samples out of a run of captured frames: fixed length, vectorised.
constexpr size_t waveRun = 256;
void splitChannels(float* __restrict left, float* __restrict right, const float* __restrict frames) {
    for (size_t i = 0; i < waveRun; ++i) {
        left[i] = frames[i * 2];
        right[i] = frames[i * 2 + 1];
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

// Splits the transform z of left + i right into the two channels' magnitudes: left's
// bin k is (Z[k] + conj Z[n-k]) / 2 and right's is (Z[k] - conj Z[n-k]) / 2i (n-k read
// as 0 for k = 0). Four bins at a time, Z[n-k] read backwards and turned round in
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

// The spectra's two loops are built twice on x86-64: for AVX2, eight floats at a time
// (a third cheaper than four), and for any processor; the processor decides which runs.
#if defined(__x86_64__) && defined(__GNUC__)
#define SPECTRA_WIDE_VECTORS 1
bool processorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool processorIsWide = processorHasAvx2();
std::atomic<bool> wideVectors{processorIsWide};
__attribute__((target("avx2"))) void applyWindowWide(float* out, const float* frames, bool triangle) {
    applyWindowLoop(out, frames, triangle);
}
__attribute__((target("avx2"))) void splitMagnitudesWide(const float* z, float* left, float* right, float scale) {
    splitMagnitudesLoop(z, left, right, scale);
}
#endif

void applyWindow(float* out, const float* frames, bool triangle) {
#ifdef SPECTRA_WIDE_VECTORS
    if (wideVectors.load(std::memory_order_relaxed))
        return applyWindowWide(out, frames, triangle);
#endif
    applyWindowLoop(out, frames, triangle);
}

void splitMagnitudes(const float* z, float* left, float* right, float scale) {
#ifdef SPECTRA_WIDE_VECTORS
    if (wideVectors.load(std::memory_order_relaxed))
        return splitMagnitudesWide(z, left, right, scale);
#endif
    splitMagnitudesLoop(z, left, right, scale);
}

uint32_t stateOf(uint32_t status) { return status & stateMask; }
uint32_t generationOf(uint32_t status) { return status >> 8; }

} // namespace

struct ChannelSlot {
    std::atomic<uint32_t> status{0};       // generation << 8 | ChannelState
    std::atomic<float> volume{1.0f};       // written by callers, read by the mixer
    std::atomic<bool> paused{false};
    std::atomic<uint64_t> framesPlayed{0}; // output frames mixed from this channel
    std::atomic<bool> fresh{false};        // mixer takes volume as is, without a ramp
    Sound* sound = nullptr;                // guarded by mixLock
    float appliedVolume = 0.0f;            // mixer only: gain reached at the last block's end
    // The fade that follows a stop, faded already and added to the mix after the
    // channel's own frames, whoever holds the slot by then. Guarded by mixLock.
    float tail[maxFadeTailFrames * 2] = {};
    size_t tailFrames = 0;
    size_t tailPlayed = 0;
};

struct SoundLibrary::Engine {
    OutputType output = OutputType::Device;
    bool initialised = false;
    int speakerMode = SpeakerMode::Stereo;
    unsigned deviceFrames = 1024;           // device buffer: 21 ms at 48 kHz
    int rate = 48000;
    int format = SampleFormat::Pcm16;
    int maxInputChannels = 6;
    int resampler = ResamplerKind::Linear;
    int maxChannels = maxSoundChannels;
    int driverCount = -1;                   // -1 until probed
    bool sdlAudioStarted = false;           // this library brought SDL's audio up
    bool deviceOpen = false;
    std::thread noSoundThread;
    std::atomic<bool> outputStopping{false};

    std::mutex controlLock; // channel starts and stops, the list of sounds; never the mixer
    std::mutex mixLock;     // one mix pass; others hold it only to attach, detach or stop a sound
    ChannelSlot slots[maxSoundChannels];
    int nextSlot = 0;                       // controlLock: where the search for a free channel starts
    std::vector<Sound*> sounds;             // controlLock
    std::atomic<uint64_t> underruns{0};
    std::vector<float> mixBuffer;           // mixLock: one block of output

    // The last captureFrames stereo frames, each kept twice: ring frame i sits at i and
    // at i + captureFrames, so the newest captureFrames frames are always one run.
    std::mutex captureLock;                 // guards capture, captureWrite and the wave copies
    std::vector<float> capture;             // 2 * captureFrames stereo frames
    size_t captureWrite = 0;                // frames ever captured
    // The last waveCount samples of each channel as of captureWrite == waveWrite: the
    // right channel's request after the left one costs a copy.
    std::vector<float> waves[2];            // captureFrames samples each
    size_t waveWrite = size_t(-1);
    size_t waveCount = 0;

    // Both channels go through one complex FFT (left real, right imaginary) and are
    // separated afterwards: about half the cost of two real transforms. The two
    // magnitude spectra are kept until the output moves on or the window changes, so
    // the right channel's request after the left one costs a copy.
    std::mutex spectrumLock;                // guards everything below
    fftwf_complex* fftInput = nullptr;      // captureFrames values
    fftwf_complex* fftOutput = nullptr;
    fftwf_plan plan = nullptr;             // executed on fftInput/fftOutput
    bool planMeasured = false;              // plan is the timed one, not the rule-of-thumb one
    std::thread planner;                    // measures the better plan (see fftPlanningDelay)
    std::mutex plannerLock;
    std::condition_variable plannerWake;
    bool plannerCancelled = false;          // guarded by plannerLock
    void measurePlan(std::chrono::milliseconds delay);
    std::vector<float> magnitudes[2];       // captureFrames / 2 bins per channel
    bool magnitudesHeld[2] = {false, false}; // that channel's bins for spectrumWrite are in magnitudes
    size_t spectrumWrite = size_t(-1);      // captureWrite the magnitudes belong to
    int spectrumWindow = -1;

    void mix(float* out, size_t frames);    // caller holds mixLock
    // Before a heard channel stops: its next frames, faded out, become the slot's tail.
    // Caller holds mixLock.
    void keepFadeTail(ChannelSlot& slot);
    void keepCapture(const float* out, size_t frames);
    void copyCapture(float* values, size_t count, int channelOffset); // the last count samples
    // All captured frames, oldest first, left as real and right as imaginary parts,
    // times the window (FftWindow); returns the captureWrite they belong to.
    size_t copyCapturePair(fftwf_complex* values, int window);
    ChannelSlot* slotFor(Channel channel);  // null for a stale or unknown handle
    void stopOutput();
    void noSoundLoop();
    // The sound was created by this library and not released yet (takes controlLock).
    bool holds(Sound* sound) {
        std::lock_guard<std::mutex> guard(controlLock);
        return sound && std::find(sounds.begin(), sounds.end(), sound) != sounds.end();
    }
};

namespace {

// Times a few ways of doing the transform and returns the best plan, or null; what was
// learnt stays with the process. Measuring overwrites the arrays it is given: scratch
// ones of the same alignment, so the plan runs on any such arrays afterwards. With
// fftwPlanLock held.
fftwf_plan measureTransform() {
    fftwf_complex* in = fftwf_alloc_complex(captureFrames);
    fftwf_complex* out = fftwf_alloc_complex(captureFrames);
    fftwf_plan plan = nullptr;
    if (in && out) {
        fftwf_set_timelimit(fftPlanningSeconds);
        plan = fftwf_plan_dft_1d(captureFrames, in, out, FFTW_FORWARD, FFTW_MEASURE);
    }
    fftwf_free(in);
    fftwf_free(out);
    return plan;
}

} // namespace

bool SoundLibrary::useWideVectors(bool wanted) {
#ifdef SPECTRA_WIDE_VECTORS
    wideVectors = wanted && processorIsWide;
    return wideVectors;
#else
    (void)wanted;
    return false;
#endif
}

void SoundLibrary::learnSpectrumTransform() {
    std::lock_guard<std::mutex> guard(fftwPlanLock);
    if (fftwf_plan plan = measureTransform())
        fftwf_destroy_plan(plan);
}

void SoundLibrary::Engine::measurePlan(std::chrono::milliseconds delay) {
    {
        std::unique_lock<std::mutex> lock(plannerLock);
        if (plannerWake.wait_for(lock, delay, [this] { return plannerCancelled; }))
            return;
    }
    std::lock_guard<std::mutex> guard(fftwPlanLock);
    fftwf_plan measured = measureTransform();
    if (measured) {
        std::lock_guard<std::mutex> spectrumGuard(spectrumLock);
        std::swap(plan, measured);
        planMeasured = true;
    }
    if (measured)
        fftwf_destroy_plan(measured); // the rule-of-thumb one
}

void SoundLibrary::Engine::mix(float* out, size_t frames) {
    bool written = false; // the first channel mixed writes the block, the others add to it
    for (int i = 0; i < maxChannels; ++i) {
        ChannelSlot& slot = slots[i];
        uint32_t status = slot.status.load(std::memory_order_acquire);
        if (stateOf(status) != Playing || !slot.sound || slot.paused.load(std::memory_order_relaxed))
            continue;
        bool decoded = slot.sound->decoderDone(); // read before the ring: see below
        // Mixed straight out of the stream's ring, then handed back to its decoder.
        Sound::FrameRuns runs = slot.sound->peekFrames(frames);
        size_t got = runs.firstFrames + runs.secondFrames;
        if (got < frames) {
            if (decoded) {
                // Everything the decoder ever wrote was in the ring when this pass read
                // it: the stream is over.
                uint32_t expected = status;
                slot.status.compare_exchange_strong(expected, (status & ~stateMask) | Ended);
            } else {
                underruns.fetch_add(1, std::memory_order_relaxed);
            }
            if (!written)
                std::fill(out + got * 2, out + frames * 2, 0.0f);
        }
        float target = slot.volume.load(std::memory_order_relaxed);
        if (slot.fresh.exchange(false))
            slot.appliedVolume = target;
        float gain = slot.appliedVolume;
        // A volume change glides across the block instead of stepping: no clicks.
        float step = got ? (target - gain) / static_cast<float>(got) : 0.0f;
        mixFrames(out, runs.first, runs.firstFrames, gain, step, written);
        mixFrames(out + runs.firstFrames * 2, runs.second, runs.secondFrames,
                  gain + step * float(runs.firstFrames), step, written);
        slot.sound->consumeFrames(got);
        written = true;
        slot.appliedVolume = target;
        slot.framesPlayed.fetch_add(got, std::memory_order_relaxed);
    }
    if (!written)
        std::fill(out, out + frames * 2, 0.0f);
    for (int i = 0; i < maxSoundChannels; ++i) {
        ChannelSlot& slot = slots[i];
        if (slot.tailPlayed >= slot.tailFrames)
            continue;
        size_t count = std::min(frames, slot.tailFrames - slot.tailPlayed);
        mixFrames(out, slot.tail + slot.tailPlayed * 2, count, 1.0f, 0.0f, true);
        slot.tailPlayed += count;
    }
    keepCapture(out, frames);
}

void SoundLibrary::Engine::keepFadeTail(ChannelSlot& slot) {
    if (stateOf(slot.status.load()) != Playing || !slot.sound || slot.paused.load())
        return;
    // The gain the mixer would start the next block with; a fresh channel has not been
    // mixed yet and is silent so far.
    float gain = slot.fresh.load() ? 0.0f : slot.appliedVolume;
    size_t wanted = std::min(maxFadeTailFrames, size_t(std::max(1, rate / 200)));
    Sound::FrameRuns runs = slot.sound->peekFrames(wanted);
    size_t count = runs.firstFrames + runs.secondFrames;
    slot.tailFrames = 0;
    slot.tailPlayed = 0;
    if (gain == 0.0f || count == 0)
        return;
    // From the gain the listener hears now down to silence, over the frames the channel
    // would have played next (fewer near the stream's end or in an underrun).
    const float step = -gain / float(count + 1);
    mixFrames(slot.tail, runs.first, runs.firstFrames, gain, step, false);
    mixFrames(slot.tail + runs.firstFrames * 2, runs.second, runs.secondFrames, gain + step * float(runs.firstFrames),
              step, false);
    slot.tailFrames = count;
}

void SoundLibrary::Engine::keepCapture(const float* out, size_t frames) {
    std::lock_guard<std::mutex> guard(captureLock);
    size_t skip = frames > size_t(captureFrames) ? frames - captureFrames : 0;
    size_t left = frames - skip;
    const float* from = out + skip * 2;
    while (left > 0) {
        size_t at = captureWrite % captureFrames;
        size_t run = std::min(left, size_t(captureFrames) - at);
        std::memcpy(&capture[at * 2], from, run * 2 * sizeof(float));
        std::memcpy(&capture[(at + captureFrames) * 2], from, run * 2 * sizeof(float));
        from += run * 2;
        left -= run;
        captureWrite += run;
    }
}

void SoundLibrary::Engine::copyCapture(float* values, size_t count, int channelOffset) {
    std::lock_guard<std::mutex> guard(captureLock);
    if (captureWrite != waveWrite || count != waveCount) {
        size_t start = captureWrite % captureFrames + captureFrames - count;
        const float* from = &capture[start * 2];
        float* left = waves[0].data();
        float* right = waves[1].data();
        size_t i = 0;
        for (; i + waveRun <= count; i += waveRun)
            splitChannels(left + i, right + i, from + i * 2);
        for (; i < count; ++i) {
            left[i] = from[i * 2];
            right[i] = from[i * 2 + 1];
        }
        waveWrite = captureWrite;
        waveCount = count;
    }
    std::memcpy(values, waves[channelOffset].data(), count * sizeof(float));
}

size_t SoundLibrary::Engine::copyCapturePair(fftwf_complex* values, int window) {
    std::lock_guard<std::mutex> guard(captureLock);
    applyWindow(&values[0][0], &capture[(captureWrite % captureFrames) * 2], window == FftWindow::Triangle);
    return captureWrite;
}

ChannelSlot* SoundLibrary::Engine::slotFor(Channel channel) {
    uint32_t index = channel.id & stateMask;
    if (index == 0 || index > uint32_t(maxSoundChannels))
        return nullptr;
    ChannelSlot* slot = &slots[index - 1];
    if (generationOf(slot->status.load(std::memory_order_acquire)) != (channel.id >> 8))
        return nullptr;
    return slot;
}

void SoundLibrary::Engine::noSoundLoop() {
    using clock = std::chrono::steady_clock;
    const auto block = std::chrono::duration<double>(double(deviceFrames) / rate);
    auto next = clock::now();
    while (!outputStopping.load()) {
        {
            std::lock_guard<std::mutex> guard(mixLock);
            mix(mixBuffer.data(), deviceFrames);
        }
        next += std::chrono::duration_cast<clock::duration>(block);
        auto now = clock::now();
        if (next < now - std::chrono::milliseconds(200))
            next = now; // the machine stalled: carry on from here rather than race to catch up
        std::this_thread::sleep_until(next);
    }
}

static void deviceCallback(void* user, Uint8* stream, int length) {
    auto* engine = static_cast<SoundLibrary::Engine*>(user);
    auto* out = reinterpret_cast<int16_t*>(stream);
    size_t frames = static_cast<size_t>(length) / (2 * sizeof(int16_t));
    std::lock_guard<std::mutex> guard(engine->mixLock);
    while (frames > 0) {
        size_t block = std::min(frames, mixBlockFrames);
        engine->mix(engine->mixBuffer.data(), block);
        const float* in = engine->mixBuffer.data();
        for (size_t i = 0; i < block * 2; ++i) {
            float sample = std::clamp(in[i], -1.0f, 1.0f) * 32767.0f;
            out[i] = static_cast<int16_t>(std::lrint(sample));
        }
        out += block * 2;
        frames -= block;
    }
}

void SoundLibrary::Engine::stopOutput() {
    if (deviceOpen) {
        SDL_CloseAudio(); // returns once the callback has finished
        deviceOpen = false;
    }
    if (noSoundThread.joinable()) {
        outputStopping.store(true);
        noSoundThread.join();
    }
    if (sdlAudioStarted) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlAudioStarted = false;
    }
}

SoundLibrary::SoundLibrary() : engine(new Engine()) {}

SoundLibrary::~SoundLibrary() = default;

int SoundLibrary::create(SoundLibrary** library, OutputType output) {
    if (!library)
        return SoundResult::InvalidParameter;
    if (output == OutputType::AutoDetect) {
        const char* wanted = std::getenv("MUSICDISK_SOUND_OUTPUT");
        std::string name = wanted ? wanted : "";
        output = name == "manual" ? OutputType::Manual
                 : name == "nosound" ? OutputType::NoSound
                 : OutputType::Device;
    }
    *library = new SoundLibrary();
    (*library)->engine->output = output;
    return SoundResult::Ok;
}

int SoundLibrary::getNumDrivers(int* count) {
    if (!count)
        return SoundResult::InvalidParameter;
    Engine& e = *engine;
    if (e.driverCount < 0) {
        if (e.output != OutputType::Device) {
            e.driverCount = 1; // the no-sound and manual outputs are drivers of their own
        } else {
            if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
                e.sdlAudioStarted = true;
            // SDL 1.2 reports success even when it found no driver; only a driver name
            // says that one was found.
            char name[64];
            e.driverCount = SDL_WasInit(SDL_INIT_AUDIO) && SDL_AudioDriverName(name, sizeof name) ? 1 : 0;
        }
    }
    *count = e.driverCount;
    return SoundResult::Ok;
}

int SoundLibrary::getVersion(unsigned* version) {
    if (!version)
        return SoundResult::InvalidParameter;
    *version = soundLibraryVersion;
    return SoundResult::Ok;
}

int SoundLibrary::setOutput(OutputType output) {
    if (engine->initialised)
        return SoundResult::AlreadyInitialised;
    if (output == OutputType::AutoDetect)
        output = OutputType::Device;
    engine->output = output;
    if (engine->driverCount == 0 || output != OutputType::Device)
        engine->driverCount = -1; // probe again for the new output
    return SoundResult::Ok;
}

int SoundLibrary::getDriverCaps(int driver, unsigned* caps, int* minFrequency, int* maxFrequency,
                                int* speakerMode) {
    int count = 0;
    getNumDrivers(&count);
    if (driver < 0 || driver >= count)
        return SoundResult::NoSuchDriver;
    // A plain stereo software driver: no hardware, any rate SDL can convert to.
    if (caps)
        *caps = 0;
    if (minFrequency)
        *minFrequency = 8000;
    if (maxFrequency)
        *maxFrequency = 192000;
    if (speakerMode)
        *speakerMode = SpeakerMode::Stereo;
    return SoundResult::Ok;
}

int SoundLibrary::setSpeakerMode(int mode) {
    if (engine->initialised)
        return SoundResult::AlreadyInitialised;
    if (mode < SpeakerMode::Raw || mode > SpeakerMode::SevenPointOne)
        return SoundResult::InvalidParameter;
    engine->speakerMode = mode;
    return SoundResult::Ok;
}

int SoundLibrary::setDSPBufferSize(unsigned length, int count) {
    if (engine->initialised)
        return SoundResult::AlreadyInitialised;
    if (length < 64 || length > mixBlockFrames || count < 2)
        return SoundResult::InvalidParameter;
    engine->deviceFrames = length; // the count has no meaning for SDL's single buffer
    return SoundResult::Ok;
}

int SoundLibrary::getDriverInfo(int driver, char* name, int nameLength) {
    int count = 0;
    getNumDrivers(&count);
    if (driver < 0 || driver >= count)
        return SoundResult::NoSuchDriver;
    if (!name || nameLength <= 0)
        return SoundResult::InvalidParameter;
    std::string text;
    if (engine->output == OutputType::Manual) {
        text = "Manual output";
    } else if (engine->output == OutputType::NoSound) {
        text = "No sound output";
    } else {
        char sdlName[64] = "";
        SDL_AudioDriverName(sdlName, sizeof sdlName);
        text = std::string("SDL audio (") + sdlName + ")";
    }
    std::snprintf(name, static_cast<size_t>(nameLength), "%s", text.c_str());
    return SoundResult::Ok;
}

int SoundLibrary::setSoftwareFormat(int rate, int format, int outputChannels, int maxInputChannels,
                                    int resampler) {
    if (engine->initialised)
        return SoundResult::AlreadyInitialised;
    if (rate < 8000 || rate > 192000 || format < SampleFormat::Pcm8 || format > SampleFormat::PcmFloat ||
        (outputChannels != 0 && outputChannels != 2) || maxInputChannels < 0 ||
        resampler < ResamplerKind::NoInterpolation || resampler > ResamplerKind::Spline)
        return SoundResult::InvalidParameter;
    engine->rate = rate;
    engine->format = format;
    engine->maxInputChannels = maxInputChannels;
    engine->resampler = resampler;
    return SoundResult::Ok;
}

int SoundLibrary::init(int maxChannels, unsigned, void*) {
    Engine& e = *engine;
    if (e.initialised)
        return SoundResult::AlreadyInitialised;
    if (maxChannels < 1 || maxChannels > maxSoundChannels)
        return SoundResult::InvalidParameter;
    if (e.speakerMode != SpeakerMode::Stereo)
        return SoundResult::OutputBufferFailed; // only a stereo output buffer can be made
    e.maxChannels = maxChannels;
    e.mixBuffer.assign(mixBlockFrames * 2, 0.0f);
    e.capture.assign(size_t(captureFrames) * 4, 0.0f);
    e.magnitudes[0].assign(captureFrames / 2, 0.0f);
    e.magnitudes[1].assign(captureFrames / 2, 0.0f);
    e.waves[0].assign(captureFrames, 0.0f);
    e.waves[1].assign(captureFrames, 0.0f);
    bool learnt = false;
    {
        std::lock_guard<std::mutex> guard(fftwPlanLock);
        e.fftInput = fftwf_alloc_complex(captureFrames);
        e.fftOutput = fftwf_alloc_complex(captureFrames);
        // What the process has already learnt gives the measured plan at once.
        e.plan = fftwf_plan_dft_1d(captureFrames, e.fftInput, e.fftOutput, FFTW_FORWARD,
                                   FFTW_MEASURE | FFTW_WISDOM_ONLY);
        learnt = e.plan != nullptr;
        e.planMeasured = learnt;
        if (!e.plan)
            e.plan = fftwf_plan_dft_1d(captureFrames, e.fftInput, e.fftOutput, FFTW_FORWARD, FFTW_ESTIMATE);
    }

    if (e.output == OutputType::Device) {
        int count = 0;
        getNumDrivers(&count);
        if (count > 0) {
            SDL_AudioSpec wanted;
            std::memset(&wanted, 0, sizeof wanted);
            wanted.freq = e.rate;
            wanted.format = AUDIO_S16SYS;
            wanted.channels = 2;
            wanted.samples = static_cast<Uint16>(e.deviceFrames);
            wanted.callback = deviceCallback;
            wanted.userdata = &e;
            // No "obtained" spec: SDL converts to whatever the hardware takes, so the
            // callback always sees exactly this format and rate.
            if (SDL_OpenAudio(&wanted, nullptr) == 0) {
                e.deviceOpen = true;
                SDL_PauseAudio(0);
            }
        }
        if (!e.deviceOpen) {
            if (e.sdlAudioStarted) {
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                e.sdlAudioStarted = false;
            }
            e.output = OutputType::NoSound;
        }
    }
    if (e.output == OutputType::NoSound) {
        try {
            e.noSoundThread = std::thread(&Engine::noSoundLoop, &e);
        } catch (...) {
            return SoundResult::ThreadFailed;
        }
    }
    if (!learnt) {
        try {
            e.planner = std::thread(&Engine::measurePlan, &e, fftPlanningDelay);
        } catch (...) {
            // The rule-of-thumb plan works, only a little slower.
        }
    }
    e.initialised = true;
    return SoundResult::Ok;
}

int SoundLibrary::getSoftwareFormat(int* rate, int* format, int* outputChannels, int* maxInputChannels,
                                    int* resampler, int* bits) {
    const Engine& e = *engine;
    if (rate)
        *rate = e.rate;
    if (format)
        *format = e.format;
    if (outputChannels)
        *outputChannels = 2;
    if (maxInputChannels)
        *maxInputChannels = e.maxInputChannels;
    if (resampler)
        *resampler = e.resampler;
    if (bits) {
        static const int bitsOf[] = {0, 8, 16, 24, 32, 32};
        *bits = bitsOf[e.format];
    }
    return SoundResult::Ok;
}

int SoundLibrary::update() {
    return engine->initialised ? SoundResult::Ok : SoundResult::NotInitialised;
}

int SoundLibrary::release() {
    Engine& e = *engine;
    e.stopOutput();
    std::vector<Sound*> sounds;
    {
        std::lock_guard<std::mutex> guard(e.controlLock);
        sounds.swap(e.sounds);
    }
    for (Sound* sound : sounds)
        delete sound; // the output has stopped: no mixer reads them any more
    if (e.planner.joinable()) {
        {
            std::lock_guard<std::mutex> guard(e.plannerLock);
            e.plannerCancelled = true;
        }
        e.plannerWake.notify_all();
        e.planner.join();
    }
    {
        std::lock_guard<std::mutex> guard(fftwPlanLock);
        if (e.plan)
            fftwf_destroy_plan(e.plan);
        fftwf_free(e.fftInput);
        fftwf_free(e.fftOutput);
    }
    delete this;
    return SoundResult::Ok;
}

int SoundLibrary::createSound(const char* path, unsigned, Sound** sound) {
    if (!sound)
        return SoundResult::InvalidParameter;
    *sound = nullptr;
    if (!engine->initialised)
        return SoundResult::NotInitialised;
    // Every mode opens a stream: the whole file is never decoded up front.
    Sound* opened = nullptr;
    int result = Sound::open(path, engine->rate, &opened);
    if (result != SoundResult::Ok)
        return result;
    std::lock_guard<std::mutex> guard(engine->controlLock);
    engine->sounds.push_back(opened);
    *sound = opened;
    return SoundResult::Ok;
}

int SoundLibrary::playSound(int channelIndex, Sound* sound, bool paused, Channel* channel) {
    Engine& e = *engine;
    if (!channel)
        return SoundResult::InvalidParameter;
    *channel = Channel();
    if (!e.initialised)
        return SoundResult::NotInitialised;
    if (channelIndex < -1 || channelIndex >= e.maxChannels)
        return SoundResult::InvalidParameter;
    if (!e.holds(sound))
        return SoundResult::InvalidHandle;
    // Let the stream decode its first buffers before the mixer meets it. The sound
    // cannot go away meanwhile: only its owner (this caller) releases it.
    sound->waitForFrames(prerollFrames, std::chrono::steady_clock::now() + prerollWait);

    std::lock_guard<std::mutex> guard(e.controlLock);
    if (std::find(e.sounds.begin(), e.sounds.end(), sound) == e.sounds.end())
        return SoundResult::InvalidHandle;
    int index = channelIndex;
    if (index < 0) {
        for (int i = 0; i < e.maxChannels && index < 0; ++i) {
            int candidate = (e.nextSlot + i) % e.maxChannels;
            if (stateOf(e.slots[candidate].status.load()) != Playing)
                index = candidate;
        }
        if (index < 0)
            return SoundResult::NoFreeChannel;
        e.nextSlot = (index + 1) % e.maxChannels; // rotate, so a stale id meets a new generation late
    }
    std::lock_guard<std::mutex> mixGuard(e.mixLock);
    // A stream has one read position: playing it again takes it off its old channel.
    for (int i = 0; i < e.maxChannels; ++i) {
        ChannelSlot& other = e.slots[i];
        if (other.sound == sound) {
            uint32_t status = other.status.load();
            other.status.store((status & ~stateMask) | Stopped);
            other.sound = nullptr;
        }
    }
    ChannelSlot& slot = e.slots[index];
    uint32_t generation = (generationOf(slot.status.load()) + 1) & 0xffffff;
    if (generation == 0)
        generation = 1;
    slot.sound = sound;
    slot.volume.store(1.0f);
    slot.paused.store(paused);
    slot.framesPlayed.store(0);
    slot.fresh.store(true);
    slot.status.store((generation << 8) | Playing, std::memory_order_release);
    channel->id = (generation << 8) | uint32_t(index + 1);
    return SoundResult::Ok;
}

int SoundLibrary::getWaveData(float* values, int count, int channelOffset) {
    Engine& e = *engine;
    if (!values || count <= 0 || count > captureFrames || channelOffset < 0 || channelOffset > 1)
        return SoundResult::InvalidParameter;
    if (!e.initialised)
        return SoundResult::NotInitialised;
    e.copyCapture(values, size_t(count), channelOffset);
    return SoundResult::Ok;
}

bool SoundLibrary::spectrumTransformMeasured() {
    Engine& e = *engine;
    std::lock_guard<std::mutex> guard(e.spectrumLock);
    return e.planMeasured;
}

int SoundLibrary::getSpectrum(float* values, int count, int channelOffset, int window) {
    Engine& e = *engine;
    if (!values || count <= 0 || count > captureFrames / 2 || channelOffset < 0 || channelOffset > 1 ||
        (window != FftWindow::Rectangle && window != FftWindow::Triangle))
        return SoundResult::InvalidParameter;
    if (!e.initialised)
        return SoundResult::NotInitialised;
    std::lock_guard<std::mutex> guard(e.spectrumLock);
    size_t captured;
    {
        std::lock_guard<std::mutex> captureGuard(e.captureLock);
        captured = e.captureWrite;
    }
    if (captured == e.spectrumWrite && window == e.spectrumWindow && e.magnitudesHeld[channelOffset]) {
        std::memcpy(values, e.magnitudes[channelOffset].data(), size_t(count) * sizeof(float));
        return SoundResult::Ok;
    }
    // A copy: the FFT runs after the capture lock.
    e.spectrumWrite = e.copyCapturePair(e.fftInput, window);
    e.spectrumWindow = window;
    if (e.plan)
        fftwf_execute_dft(e.plan, e.fftInput, e.fftOutput);
    else
        std::memset(e.fftOutput, 0, sizeof(fftwf_complex) * captureFrames);
    // A sine of amplitude 1 centred on a bin reads 1.0 there: |X| = n/2 times the
    // window's mean gain (1/2 for the triangle), and the split halves each side.
    float scale = (window == FftWindow::Triangle ? 4.0f : 2.0f) / float(captureFrames) * 0.5f;
    // The asked-for channel's bins go straight to the caller when it wants them all;
    // the other channel's are kept for its request, which follows in the same frame.
    bool direct = count == captureFrames / 2;
    float* side[2] = {e.magnitudes[0].data(), e.magnitudes[1].data()};
    if (direct)
        side[channelOffset] = values;
    splitMagnitudes(&e.fftOutput[0][0], side[0], side[1], scale);
    e.magnitudesHeld[channelOffset] = !direct;
    e.magnitudesHeld[1 - channelOffset] = true;
    if (!direct)
        std::memcpy(values, e.magnitudes[channelOffset].data(), size_t(count) * sizeof(float));
    return SoundResult::Ok;
}

int SoundLibrary::soundGetLength(Sound* sound, unsigned* length, int timeUnit) {
    if (!length)
        return SoundResult::InvalidParameter;
    *length = 0;
    if (!engine->holds(sound))
        return SoundResult::InvalidHandle;
    if (timeUnit == TimeUnit::Ms)
        *length = sound->lengthMs();
    else if (timeUnit == TimeUnit::Pcm)
        *length = unsigned(uint64_t(sound->lengthMs()) * unsigned(engine->rate) / 1000);
    else
        return SoundResult::InvalidParameter;
    return SoundResult::Ok;
}

int SoundLibrary::soundGetLengthKnown(Sound* sound, bool* known) {
    if (!known)
        return SoundResult::InvalidParameter;
    *known = false;
    if (!engine->holds(sound))
        return SoundResult::InvalidHandle;
    *known = sound->lengthKnown();
    return SoundResult::Ok;
}

int SoundLibrary::soundEndAfter(Sound* sound, unsigned milliseconds) {
    if (!engine->holds(sound))
        return SoundResult::InvalidHandle;
    sound->endAfter(size_t(uint64_t(milliseconds) * unsigned(engine->rate) / 1000));
    return SoundResult::Ok;
}

int SoundLibrary::soundRelease(Sound* sound) {
    Engine& e = *engine;
    {
        std::lock_guard<std::mutex> guard(e.controlLock);
        auto found = std::find(e.sounds.begin(), e.sounds.end(), sound);
        if (!sound || found == e.sounds.end())
            return SoundResult::InvalidHandle;
        e.sounds.erase(found);
        std::lock_guard<std::mutex> mixGuard(e.mixLock);
        for (int i = 0; i < maxSoundChannels; ++i) {
            ChannelSlot& slot = e.slots[i];
            if (slot.sound != sound)
                continue;
            uint32_t status = slot.status.load();
            if (stateOf(status) == Playing) {
                e.keepFadeTail(slot);
                slot.status.store((status & ~stateMask) | Stopped);
            }
            slot.sound = nullptr;
        }
    }
    delete sound; // joins its decoding thread: outside every lock
    return SoundResult::Ok;
}

int SoundLibrary::channelIsPlaying(Channel channel, bool* playing) {
    if (!playing)
        return SoundResult::InvalidParameter;
    *playing = false;
    ChannelSlot* slot = engine->slotFor(channel);
    if (!slot)
        return SoundResult::InvalidHandle;
    *playing = stateOf(slot->status.load(std::memory_order_acquire)) == Playing;
    return SoundResult::Ok;
}

int SoundLibrary::channelSetVolume(Channel channel, float volume) {
    if (!std::isfinite(volume))
        return SoundResult::InvalidParameter;
    std::lock_guard<std::mutex> guard(engine->controlLock);
    ChannelSlot* slot = engine->slotFor(channel);
    if (!slot)
        return SoundResult::InvalidHandle;
    slot->volume.store(std::clamp(volume, 0.0f, 1.0f));
    return SoundResult::Ok;
}

int SoundLibrary::channelGetVolume(Channel channel, float* volume) {
    if (!volume)
        return SoundResult::InvalidParameter;
    ChannelSlot* slot = engine->slotFor(channel);
    if (!slot)
        return SoundResult::InvalidHandle;
    *volume = slot->volume.load();
    return SoundResult::Ok;
}

int SoundLibrary::channelSetPaused(Channel channel, bool paused) {
    std::lock_guard<std::mutex> guard(engine->controlLock);
    ChannelSlot* slot = engine->slotFor(channel);
    if (!slot)
        return SoundResult::InvalidHandle;
    slot->paused.store(paused);
    return SoundResult::Ok;
}

int SoundLibrary::channelStop(Channel channel) {
    std::lock_guard<std::mutex> guard(engine->controlLock);
    ChannelSlot* slot = engine->slotFor(channel);
    if (!slot)
        return SoundResult::InvalidHandle;
    // The mixer holds mixLock for one pass: with it, the channel cannot end meanwhile,
    // and its fade starts where that pass left off.
    std::lock_guard<std::mutex> mixGuard(engine->mixLock);
    uint32_t status = slot->status.load();
    if (stateOf(status) == Playing) {
        engine->keepFadeTail(*slot);
        slot->status.store((status & ~stateMask) | Stopped);
    }
    return SoundResult::Ok;
}

int SoundLibrary::channelGetPosition(Channel channel, unsigned* position, int timeUnit) {
    if (!position)
        return SoundResult::InvalidParameter;
    *position = 0;
    ChannelSlot* slot = engine->slotFor(channel);
    if (!slot)
        return SoundResult::InvalidHandle;
    uint64_t frames = slot->framesPlayed.load(std::memory_order_relaxed);
    if (timeUnit == TimeUnit::Ms)
        *position = unsigned(frames * 1000 / uint64_t(engine->rate));
    else if (timeUnit == TimeUnit::Pcm)
        *position = unsigned(frames);
    else
        return SoundResult::InvalidParameter;
    return SoundResult::Ok;
}

int SoundLibrary::mixManual(int frames, float* stereo) {
    Engine& e = *engine;
    if (!e.initialised)
        return SoundResult::NotInitialised;
    if (e.output != OutputType::Manual)
        return SoundResult::WrongOutput;
    if (frames < 0)
        return SoundResult::InvalidParameter;
    std::lock_guard<std::mutex> guard(e.mixLock);
    size_t left = size_t(frames);
    while (left > 0) {
        size_t block = std::min(left, mixBlockFrames);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (int i = 0; i < e.maxChannels; ++i) {
            ChannelSlot& slot = e.slots[i];
            if (stateOf(slot.status.load()) != Playing || !slot.sound)
                continue;
            if (!slot.sound->decoderDone() && slot.sound->availableFrames() < block)
                slot.sound->waitForFrames(std::max(block, manualRefillFrames), deadline);
        }
        if (stereo) {
            e.mix(stereo, block);
            stereo += block * 2;
        } else {
            e.mix(e.mixBuffer.data(), block);
        }
        left -= block;
    }
    return SoundResult::Ok;
}

OutputType SoundLibrary::outputType() const { return engine->output; }

int SoundLibrary::outputRate() const { return engine->rate; }

uint64_t SoundLibrary::underrunCount() const { return engine->underruns.load(); }

int SoundLibrary::openSoundCount() const {
    std::lock_guard<std::mutex> guard(engine->controlLock);
    return int(engine->sounds.size());
}
