#pragma once
// A stream's decode-ahead ring: stereo float frames that the stream's decoder writes and
// the mixer reads in place, with no lock between the two (one writer, one reader; the
// counters are atomics). Around it, the two waits a stream needs: the writer's nap while
// the ring is full, which a reader cuts short (wakeWriter), and a waiter's sleep until
// enough frames are decoded (waitForFrames), which the writer ends (signalWaiter).
//
// A seek restarts the ring: everything decoded so far is stale. restart drops what the
// reader has not read yet and asks the writer to start again; until the writer has
// served it (restarted), the reader finds nothing to read and the stream is not over.
// Frames the writer publishes between the two are stale as well: the reader never sees
// them, and the writer counts their room as free.
//
// Threads: the writer is the stream's decoding thread (or, before that thread starts,
// the thread that opens the stream); the reader is the audio thread. endAfter, close,
// wakeWriter and waitForFrames come from any thread but the audio thread. restart acts
// as the reader: its caller makes sure no reader runs meanwhile (the mixer's lock).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class FrameRing {
public:
    // 65536 stereo frames, 1.37 s at 48 kHz, so a loader that opens a big file next to
    // playback never drains it.
    static constexpr size_t frames = 65536;

    FrameRing() : ring(frames * 2, 0.0f) {}
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    // Reader. The decoded frames a read would take, at most count of them, where they
    // lie: one run, or two when the ring wraps. They stay the reader's until consume
    // hands them back to the writer.
    struct Runs {
        const float* first = nullptr;
        size_t firstFrames = 0;
        const float* second = nullptr; // the ring's start
        size_t secondFrames = 0;
    };
    Runs peek(size_t count) const;
    void consume(size_t count) { readCount.store(readFrom() + count, std::memory_order_release); }
    size_t available() const;
    // The writer wrote its last frame (and no restart waits for it).
    bool finished() const { return !restarting() && done.load(std::memory_order_acquire); }
    // A restart waits for the writer: nothing to read yet.
    bool restarting() const {
        return restartsServed.load(std::memory_order_acquire) != restartsAsked.load(std::memory_order_acquire);
    }
    // Reader role, no reader running: drops every unread frame and asks the writer to
    // start again (see above).
    void restart();

    // Writer.
    size_t freeFrames() const {
        size_t read = std::max(readCount.load(std::memory_order_acquire), staleEnd.load(std::memory_order_relaxed));
        return frames - (writeCount.load(std::memory_order_relaxed) - read);
    }
    uint64_t restartsWanted() const { return restartsAsked.load(std::memory_order_acquire); }
    bool restartWaiting() const { return restartsWanted() != restartsServed.load(std::memory_order_relaxed); }
    // The restarts asked for up to `asked` are served: what was written so far is stale,
    // and the stream is open again (not finished).
    void restarted(uint64_t asked);
    float* room(size_t count);          // where count frames may be written in one run, or null
    void publish(size_t count);         // count frames written in place at room's answer
    void push(const float* stereo, size_t count); // copied in; what does not fit is dropped
    size_t limited(size_t count) const; // how many of count fit below the end set by endAfter
    bool atEnd() const { return writeCount.load(std::memory_order_relaxed) >= writeLimit.load(); }
    void finish();                      // the last frame is written: readers and waiters learn it
    bool closing() const { return quit.load(); } // the stream is going away: the writer stops
    // The writer's nap while the ring is full: until a reader wakes it, the stream closes,
    // or most passes; a wake that came since the last nap ends it at once.
    void nap(std::chrono::microseconds most);
    // A short wait for room in the middle of a step: 2 ms, or until a reader wakes the
    // writer. Leaves a pending wake for the next nap.
    void waitForRoom();
    void signalWaiter(); // after writing: ends a waitForFrames whose frames are there

    // Any thread but the audio thread.
    // The stream is heard for at most count more frames: nothing is written beyond that.
    void endAfter(size_t count);
    void close(); // asks the writer to stop, and wakes it
    void wakeWriter();
    // Waits until count frames are decoded ahead, the writer has finished, or the deadline
    // passes.
    void waitForFrames(size_t count, std::chrono::steady_clock::time_point deadline);

private:
    // The reader's position: frames ever read, the stale ones counted as read.
    size_t readFrom() const {
        return std::max(readCount.load(std::memory_order_relaxed), staleEnd.load(std::memory_order_acquire));
    }

    std::vector<float> ring;                  // frames * 2 floats
    std::atomic<size_t> writeCount{0};        // frames ever written; the writer's
    std::atomic<size_t> readCount{0};         // frames ever read; the reader's
    std::atomic<size_t> writeLimit{SIZE_MAX}; // frames ever written at most; endAfter lowers it
    std::atomic<bool> done{false};            // the writer has written its last frame
    std::atomic<bool> quit{false};            // asks the writer to stop
    std::atomic<uint64_t> restartsAsked{0};   // restarts asked for; restart's
    std::atomic<uint64_t> restartsServed{0};  // restarts the writer has served; the writer's
    std::atomic<size_t> staleEnd{0};          // the writer's: frames written before the last restart was served

    std::mutex wakeLock;                      // guards wakeWanted; with wakeSignal, the writer's nap
    bool wakeWanted = false;                  // a reader asked for frames since the last nap
    std::condition_variable wakeSignal;

    std::atomic<bool> waiterWaiting{false};   // someone sleeps in waitForFrames
    std::atomic<size_t> waiterWants{0};       // frames the latest waiter waits for
    std::mutex dataLock;                      // with dataSignal: waitForFrames' sleep (guards no data)
    std::condition_variable dataSignal;
};

inline size_t FrameRing::available() const {
    if (restarting())
        return 0;
    size_t read = readFrom(); // before the write count, which is never behind it
    return writeCount.load(std::memory_order_acquire) - read;
}

inline FrameRing::Runs FrameRing::peek(size_t count) const {
    Runs runs;
    if (restarting())
        return runs;
    size_t read = readFrom();
    count = std::min(count, writeCount.load(std::memory_order_acquire) - read);
    size_t at = read % frames;
    runs.first = &ring[at * 2];
    runs.firstFrames = std::min(count, frames - at);
    runs.second = ring.data();
    runs.secondFrames = count - runs.firstFrames;
    return runs;
}
