#include "audio/Spectrum.h"

#include <fftw3.h>

#include <cstring>

namespace {

std::mutex fftwPlanLock; // guards FFTW's planner, which is not thread-safe (executing a plan is)
// How long the planner may time the transform (bounds the one-off cost on a busy
// machine), and how long after the start it waits before it does.
constexpr double fftPlanningSeconds = 0.3;
constexpr std::chrono::milliseconds fftPlanningDelay(2000);

fftwf_complex* complexOf(float* values) { return reinterpret_cast<fftwf_complex*>(values); }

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

Spectrum::Spectrum(Capture& capture) : capture(capture), loops(spectrumLoops()) {
    magnitudes[0].assign(captureFrames / 2, 0.0f);
    magnitudes[1].assign(captureFrames / 2, 0.0f);
}

Spectrum::~Spectrum() {
    stopPlanner();
    std::lock_guard<std::mutex> guard(fftwPlanLock);
    if (plan)
        fftwf_destroy_plan(plan);
    fftwf_free(complexOf(fftInput));
    fftwf_free(complexOf(fftOutput));
}

void Spectrum::learnTransform() {
    std::lock_guard<std::mutex> guard(fftwPlanLock);
    if (fftwf_plan measured = measureTransform())
        fftwf_destroy_plan(measured);
}

void Spectrum::start() {
    bool learnt = false;
    {
        std::lock_guard<std::mutex> guard(fftwPlanLock);
        std::lock_guard<std::mutex> spectrumGuard(spectrumLock);
        fftInput = reinterpret_cast<float*>(fftwf_alloc_complex(captureFrames));
        fftOutput = reinterpret_cast<float*>(fftwf_alloc_complex(captureFrames));
        // What the process has already learnt gives the measured plan at once.
        plan = fftwf_plan_dft_1d(captureFrames, complexOf(fftInput), complexOf(fftOutput), FFTW_FORWARD,
                                 FFTW_MEASURE | FFTW_WISDOM_ONLY);
        learnt = plan != nullptr;
        planMeasured = learnt;
        if (!plan)
            plan = fftwf_plan_dft_1d(captureFrames, complexOf(fftInput), complexOf(fftOutput), FFTW_FORWARD,
                                     FFTW_ESTIMATE);
    }
    if (learnt)
        return;
    try {
        planner = std::thread(&Spectrum::measurePlan, this, fftPlanningDelay);
    } catch (...) {
        // The rule-of-thumb plan works, only a little slower.
    }
}

void Spectrum::measurePlan(std::chrono::milliseconds delay) {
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

void Spectrum::stopPlanner() {
    if (!planner.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(plannerLock);
        plannerCancelled = true;
    }
    plannerWake.notify_all();
    planner.join();
}

bool Spectrum::measured() {
    std::lock_guard<std::mutex> guard(spectrumLock);
    return planMeasured;
}

void Spectrum::compute(float* values, int count, int channelOffset, int window) {
    std::lock_guard<std::mutex> guard(spectrumLock);
    if (capture.written() == spectrumWrite && window == spectrumWindow && magnitudesHeld[channelOffset]) {
        std::memcpy(values, magnitudes[channelOffset].data(), size_t(count) * sizeof(float));
        return;
    }
    // A copy: the FFT runs after the capture lock.
    const bool triangle = window == FftWindow::Triangle;
    float* input = fftInput;
    spectrumWrite = capture.readNewest([&](const float* frames) { loops.applyWindow(input, frames, triangle); });
    spectrumWindow = window;
    if (plan)
        fftwf_execute_dft(plan, complexOf(fftInput), complexOf(fftOutput));
    else
        std::memset(fftOutput, 0, sizeof(fftwf_complex) * captureFrames);
    // A sine of amplitude 1 centred on a bin reads 1.0 there: |X| = n/2 times the
    // window's mean gain (1/2 for the triangle), and the split halves each side.
    float scale = (triangle ? 4.0f : 2.0f) / float(captureFrames) * 0.5f;
    // The asked-for side's bins go straight to the caller when it wants them all; the
    // other side's are kept for its request, which follows in the same frame.
    bool direct = count == captureFrames / 2;
    float* side[2] = {magnitudes[0].data(), magnitudes[1].data()};
    if (direct)
        side[channelOffset] = values;
    loops.splitMagnitudes(fftOutput, side[0], side[1], scale);
    magnitudesHeld[channelOffset] = !direct;
    magnitudesHeld[1 - channelOffset] = true;
    if (!direct)
        std::memcpy(values, magnitudes[channelOffset].data(), size_t(count) * sizeof(float));
}
