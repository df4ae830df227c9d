#pragma once
// The spectra of the captured output: both sides go through one complex FFT of the
// newest captureFrames frames (left real, right imaginary) and are separated afterwards,
// about half the cost of two real transforms. The two magnitude spectra are kept until
// the output moves on or the window changes, so the right side's request after the left
// one costs a copy.
//
// The transform starts with FFTW's rule-of-thumb plan. A thread of the spectrum's own
// then times a few ways of doing it (FFTW keeps what it learnt for the rest of the
// process), which makes each spectrum about a fifth cheaper, and swaps the better plan
// in. It waits a while first, so that the timing does not compete with the program's
// start-up; once the process has learnt the transform, later spectra take the better
// plan at once.
//
// Threads: compute and measured from any thread; the planner thread swaps the plan in
// under spectrumLock. The destructor joins the planner.

#include "audio/Capture.h"
#include "audio/SpectrumLoops.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct fftwf_plan_s; // FFTW's plan

class Spectrum {
public:
    explicit Spectrum(Capture& capture);
    ~Spectrum(); // joins the planner, frees the plan
    Spectrum(const Spectrum&) = delete;
    Spectrum& operator=(const Spectrum&) = delete;

    void start(); // makes the plan; starts the planner unless the process has learnt the transform
    // count bins (<= captureFrames / 2) of one side's magnitudes, window FftWindow.
    void compute(float* values, int count, int channelOffset, int window);
    bool measured(); // the plan is the timed one, not the rule-of-thumb one
    // Times the transform now, on the caller's thread; spectra started afterwards use
    // the better plan from the start.
    static void learnTransform();

private:
    void measurePlan(std::chrono::milliseconds delay); // the planner thread
    void stopPlanner();

    Capture& capture;                       // not owned: the library's
    const SpectrumLoops& loops;             // this processor's inner loops

    std::mutex spectrumLock;                // guards the transform's arrays and plan, and the bins kept
    float* fftInput = nullptr;              // captureFrames complex values (FFTW's aligned memory)
    float* fftOutput = nullptr;
    fftwf_plan_s* plan = nullptr;           // executed on fftInput/fftOutput
    bool planMeasured = false;              // plan is the timed one
    std::vector<float> magnitudes[2];       // captureFrames / 2 bins per side
    bool magnitudesHeld[2] = {false, false}; // that side's bins for spectrumWrite are in magnitudes
    size_t spectrumWrite = size_t(-1);      // the capture's written() the magnitudes belong to
    int spectrumWindow = -1;

    std::thread planner;                    // measures the better plan
    std::mutex plannerLock;                 // guards plannerCancelled; with plannerWake, the planner's wait
    std::condition_variable plannerWake;
    bool plannerCancelled = false;
};
