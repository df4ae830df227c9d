#pragma once
// One opened music file, played once as a stream. Internal to the sound library layer:
// the rest of the program holds a Sound* as an opaque handle and goes through
// SoundLibrary.
//
// The file's kind is found from its content, never from its name: tracker modules
// render through ModuleDecoder, sampled files (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3)
// through SampledDecoder. Whichever it is decodes ahead into the stream's FrameRing.
//
// Threads: a decoding thread of the sound's own fills the ring ahead of playback; the
// mixer (audio thread) is the ring's only reader and mixes out of it in place. Opening
// and destruction run on the thread that owns the sound (a loader or the main thread).
// Opening decodes the first frames itself, so a channel can start at once without
// waiting for the decoding thread to be scheduled. A module's length takes a walk
// through its whole song; the decoding thread does it once the ring is full, so that
// playback has its whole lead while the walk runs, and lengthMs() answers 0 (not known
// yet) until then: nobody waits for it.
//
// Seeking (seek) restarts the ring: the decoding thread moves its decoder to the new
// place and decodes from there. Until it has, the stream has nothing to play (and is
// not over); a stream that has played to its end waits for a seek until it goes.

#include "audio/FrameRing.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

class ModuleDecoder;
class SampledDecoder;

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

    // Audio thread: the decoded frames, read in place (see FrameRing).
    typedef FrameRing::Runs FrameRuns;
    FrameRuns peekFrames(size_t frames) const { return ring.peek(frames); }
    void consumeFrames(size_t frames) { ring.consume(frames); }
    size_t availableFrames() const { return ring.available(); }
    bool decoderDone() const { return ring.finished(); }
    // The stream is heard for at most frames more output frames: it decodes no further
    // than that (or than it already has) and then ends. Never from the audio thread.
    void endAfter(size_t frames) { ring.endAfter(frames); }
    // Waits until frames are decoded ahead, the stream is fully decoded, or the
    // deadline passes. Never from the audio thread.
    void waitForFrames(size_t frames, std::chrono::steady_clock::time_point deadline);
    // The stream plays on from output frame `frame` of the track; at or past the end it
    // ends. Its caller is the ring's reader for the while (the mixer, holding its lock).
    void seek(uint64_t frame);
    bool seeking() const { return ring.restarting(); } // the decoding thread has not moved yet

    static constexpr size_t ringFrames = FrameRing::frames;

private:
    explicit Sound(int outputRate);
    int openDecoder(int fd, size_t fileSize); // closes fd
    void decodeLoop();
    void publishLength(unsigned milliseconds);
    size_t decodeChunk(); // frames produced; 0 at the end
    void serveSeek();     // the decoding thread's side of seek
    size_t mostFramesPerStep() const;

    int outputRate;
    std::atomic<unsigned> length{0};      // ms; written once, before lengthFound
    std::atomic<bool> lengthFound{false}; // modules: false until the decoding thread has walked the song
    std::unique_ptr<ModuleDecoder> module;   // one of the two decoders
    std::unique_ptr<SampledDecoder> sampled;
    bool sourceFinished = false;          // decoding has produced its last frame (opening may see it first)
    std::atomic<uint64_t> seekFrame{0};   // output frame the latest seek asked for; written before the ring's restart
    FrameRing ring;
    std::thread decoder;
};
