#pragma once
// One opened music file, played once as a stream. Internal to the sound library layer:
// the rest of the program holds a Sound* as an opaque handle and goes through
// SoundLibrary.
//
// The file's kind is found from its content, never from its name: tracker modules
// (MOD, S3M, XM, IT and the rest libopenmpt reads) render straight at the output rate;
// sampled files (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3) decode through libsndfile and,
// when their rate differs from the output's, go through libsoxr.
//
// Threads: a decoding thread of the sound's own fills a ring buffer of stereo float
// frames ahead of playback, decoding straight into it wherever a step fits in one run;
// the mixer (audio thread) is the ring's only reader and mixes out of it in place. Opening
// and destruction run on the thread that owns the sound (a loader or the main thread).
// Opening decodes the first frames itself, so a channel can start at once without
// waiting for the decoding thread to be scheduled. A module's length takes a walk
// through its whole song; the decoding thread does it once the ring is full, so that
// playback has its whole lead while the walk runs, and lengthMs() answers 0 (not known
// yet) until then: nobody waits for it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Sound {
public:
    // Opens the file and starts decoding ahead. Returns a SoundResult code.
    static int open(const char* path, int outputRate, Sound** sound);
    ~Sound(); // stops and joins the decoding thread, closes the file

    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // 0 when the length is not finite or not known yet (a module whose walk has not
    // ended); answers at once. Any thread but the audio thread.
    unsigned lengthMs() const;
    bool lengthKnown() const { return lengthFound.load(std::memory_order_acquire); }
    bool isModule() const { return module != nullptr; }

    // Audio thread. The decoded stereo frames a read would take, at most frames of them,
    // where they lie in the ring: one run, or two when the ring wraps. They stay the
    // reader's until consumeFrames hands them back to the decoder.
    struct FrameRuns {
        const float* first = nullptr;
        size_t firstFrames = 0;
        const float* second = nullptr; // the ring's start
        size_t secondFrames = 0;
    };
    FrameRuns peekFrames(size_t frames) const;
    void consumeFrames(size_t frames);
    size_t availableFrames() const;
    bool decoderDone() const { return done.load(std::memory_order_acquire); }
    // The stream is heard for at most frames more output frames: it decodes no further
    // than that (or than it already has) and then ends. Never from the audio thread.
    void endAfter(size_t frames);
    void wakeDecoder(); // never from the audio thread
    // Waits until frames are decoded ahead, the stream is fully decoded, or the
    // deadline passes. Never from the audio thread.
    void waitForFrames(size_t frames, std::chrono::steady_clock::time_point deadline);

    // Ring of decoded frames: 65536 stereo frames, 1.37 s at 48 kHz, so a loader that
    // opens a big file next to playback never drains it.
    static constexpr size_t ringFrames = 65536;

private:
    Sound() = default;
    void decodeLoop();
    void publishLength(unsigned milliseconds);
    size_t decodeChunk(); // frames produced; 0 at the end
    size_t limitedFrames(size_t frames) const; // how many of frames fit below writeLimit
    void pushFrames(const float* stereo, size_t frames);
    float* ringRoom(size_t frames); // where frames may be written in one run, or null
    void publishFrames(size_t frames); // written in place at ringRoom's answer
    void signalConsumer();
    size_t freeFrames() const;

    int outputRate = 48000;
    int sourceRate = 0;
    int sourceChannels = 0;
    std::atomic<unsigned> length{0};      // ms; written once, before lengthFound
    std::atomic<bool> lengthFound{false}; // modules: false until the decoding thread has walked the song

    void* file = nullptr;            // SNDFILE*, sampled files only
    void* module = nullptr;          // openmpt_module*, modules only
    void* resampler = nullptr;       // soxr_t, only when the rates differ
    void* mpegView = nullptr;        // MP3 without a length header: the view libsndfile reads
    int64_t frameLimit = -1;         // source frames to decode at most; -1: to the end
    int64_t framesDecoded = 0;       // decoder thread
    bool mpeg = false;               // MP3: its reader can overshoot, so never read straight into the ring
    size_t sourceChunk = 0;          // source frames read per step: fewer far below the output rate
    std::unique_ptr<char[]> moduleData; // file image the module was loaded from, read in one go
    std::vector<float> sourceBuffer; // decoder thread: frames as read from the file
    std::vector<float> stereoBuffer; // decoder thread: the same as stereo
    std::vector<float> rateBuffer;   // decoder thread: after rate conversion
    bool sourceEnded = false;        // decoder thread: the file has given its last frame
    bool flushed = false;            // decoder thread: the resampler has been drained
    bool sourceFinished = false;     // decoding has produced its last frame (opening may see it first)

    std::vector<float> ring;                // ringFrames * 2 floats
    std::atomic<size_t> writeCount{0};      // frames ever written; decoder thread writes
    std::atomic<size_t> readCount{0};       // frames ever read; audio thread writes
    std::atomic<size_t> writeLimit{SIZE_MAX}; // frames ever written at most; endAfter lowers it
    std::atomic<bool> done{false};          // the decoder has written its last frame
    std::atomic<bool> quit{false};          // asks the decoding thread to end
    std::mutex wakeLock;                    // with wakeSignal: the decoder's nap
    bool wakeWanted = false;                // wakeLock: a reader asked for frames since the last nap
    std::condition_variable wakeSignal;
    std::atomic<bool> consumerWaiting{false}; // someone sleeps in waitForFrames
    std::atomic<size_t> consumerWants{0};     // frames the latest waiter waits for
    std::mutex dataLock;                    // with dataSignal: waitForFrames' sleep
    std::condition_variable dataSignal;
    std::thread decoder;
};

// Decoded length of an MP3 file that has no Xing, Info or VBRI header, found by walking
// its frame headers; -1 when the file has such a header (the decoder's count is then
// exact) or is not MPEG audio. Public for its test.
int64_t countMp3Samples(const std::string& path, int* sampleRate);
