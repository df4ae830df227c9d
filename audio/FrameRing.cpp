#include "audio/FrameRing.h"

#include <cstring>

namespace {
// The short wait for room inside a decoding step: long enough not to spin, short enough
// that a step which needed two passes of the rate converter finishes within a buffer.
constexpr std::chrono::milliseconds roomWait(2);
// waitForFrames' longest sleep: the writer wakes the latest waiter once its frames are
// there (not after every step, which on a single core costs two thread switches a
// chunk); the bound covers a second waiter that wants fewer.
constexpr std::chrono::milliseconds waiterRecheck(5);
} // namespace

size_t FrameRing::limited(size_t count) const {
    size_t write = writeCount.load(std::memory_order_relaxed);
    size_t limit = writeLimit.load(std::memory_order_relaxed);
    return std::min(count, limit > write ? limit - write : 0);
}

float* FrameRing::room(size_t count) {
    size_t at = writeCount.load(std::memory_order_relaxed) % frames;
    return frames - at >= count && freeFrames() >= count ? &ring[at * 2] : nullptr;
}

void FrameRing::publish(size_t count) {
    count = limited(count);
    writeCount.store(writeCount.load(std::memory_order_relaxed) + count, std::memory_order_release);
}

void FrameRing::push(const float* stereo, size_t count) {
    // Callers make room first; should one ever not, frames are dropped rather than
    // written over the ring's unread part or past its end.
    count = std::min(limited(count), freeFrames());
    size_t write = writeCount.load(std::memory_order_relaxed);
    size_t at = write % frames;
    size_t first = std::min(count, frames - at);
    std::memcpy(&ring[at * 2], stereo, first * 2 * sizeof(float));
    std::memcpy(&ring[0], stereo + first * 2, (count - first) * 2 * sizeof(float));
    writeCount.store(write + count, std::memory_order_release);
}

void FrameRing::finish() {
    done.store(true, std::memory_order_release);
    signalWaiter();
}

void FrameRing::nap(std::chrono::microseconds most) {
    std::unique_lock<std::mutex> lock(wakeLock);
    wakeSignal.wait_for(lock, most, [this] { return wakeWanted || quit.load(); });
    wakeWanted = false;
}

void FrameRing::waitForRoom() {
    std::unique_lock<std::mutex> lock(wakeLock);
    wakeSignal.wait_for(lock, roomWait);
}

void FrameRing::signalWaiter() {
    if (waiterWaiting.load() && (finished() || available() >= waiterWants.load())) {
        std::lock_guard<std::mutex> guard(dataLock);
        dataSignal.notify_all();
    }
}

void FrameRing::restart() {
    readCount.store(writeCount.load(std::memory_order_acquire), std::memory_order_release);
    restartsAsked.fetch_add(1, std::memory_order_acq_rel);
    wakeWriter();
}

void FrameRing::restarted(uint64_t asked) {
    staleEnd.store(writeCount.load(std::memory_order_relaxed), std::memory_order_release);
    done.store(false, std::memory_order_relaxed);
    restartsServed.store(asked, std::memory_order_release);
}

void FrameRing::endAfter(size_t count) {
    size_t limit = readFrom() + count;
    size_t current = writeLimit.load();
    while (limit < current && !writeLimit.compare_exchange_weak(current, limit)) {
    }
    wakeWriter();
}

void FrameRing::close() {
    quit.store(true);
    wakeWriter();
}

void FrameRing::wakeWriter() {
    std::lock_guard<std::mutex> guard(wakeLock);
    wakeWanted = true;
    wakeSignal.notify_one();
}

void FrameRing::waitForFrames(size_t count, std::chrono::steady_clock::time_point deadline) {
    waiterWants.store(count);
    waiterWaiting.store(true);
    wakeWriter();
    std::unique_lock<std::mutex> lock(dataLock);
    while (!finished() && available() < count) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        dataSignal.wait_until(lock, std::min(deadline, now + waiterRecheck));
    }
    waiterWaiting.store(false);
}
