#include "audio/Sound.h"

#include "audio/ModuleDecoder.h"
#include "audio/SampledDecoder.h"
#include "audio/SoundResult.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Bounds of the decoding thread's nap while its ring is full: at least 2 ms, and at
// most 20 ms, in which a reader running even ten times faster than real time takes 15%
// of the ring.
constexpr std::chrono::microseconds shortestNap(2000);
constexpr std::chrono::microseconds longestNap(20000);
// A stream decoded to its end sleeps until a seek or its release wakes it; the bound
// only keeps a lost wake from mattering.
constexpr std::chrono::seconds idleNap(1);
// Frames opening decodes on the caller's thread: 85 ms at 48 kHz, what a channel
// needs before it starts.
constexpr size_t openingFrames = 4096;

// Reads bytes from..size of the file into data + from.
bool readRange(int fd, char* data, size_t from, size_t size) {
    size_t got = from;
    while (got < size) {
        ssize_t n = pread(fd, data + got, size - got, static_cast<off_t>(got));
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Opens path for reading when it is a regular file with something in it. Returns a
// SoundResult code; on success *fd is open and *size is the file's size.
int openRegularFile(const char* path, int* fd, size_t* size) {
    // Non-blocking, so that a named pipe or device node cannot stall the loader.
    *fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (*fd < 0)
        return SoundResult::FileNotFound;
    struct stat info;
    if (fstat(*fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(*fd);
        return SoundResult::FileNotFound;
    }
    if (info.st_size == 0) {
        ::close(*fd);
        return SoundResult::FileEmpty;
    }
    *size = static_cast<size_t>(info.st_size);
    return SoundResult::Ok;
}

} // namespace

Sound::Sound(int outputRate) : outputRate(outputRate) {}

int Sound::open(const char* path, int outputRate, Sound** result) {
    if (!result)
        return SoundResult::InvalidParameter;
    *result = nullptr;
    if (!path || outputRate <= 0)
        return SoundResult::InvalidParameter;
    int fd = -1;
    size_t fileSize = 0;
    int opened = openRegularFile(path, &fd, &fileSize);
    if (opened != SoundResult::Ok)
        return opened;
    std::unique_ptr<Sound> sound(new Sound(outputRate));
    opened = sound->openDecoder(fd, fileSize);
    if (opened != SoundResult::Ok)
        return opened;
    // The first frames come from this thread: the channel that plays them can start
    // as soon as this returns.
    while (sound->ring.available() < openingFrames && !sound->sourceFinished)
        sound->sourceFinished = sound->decodeChunk() == 0;
    try {
        sound->decoder = std::thread(&Sound::decodeLoop, sound.get());
    } catch (...) {
        return SoundResult::ThreadFailed;
    }
    *result = sound.release();
    return SoundResult::Ok;
}

int Sound::openDecoder(int fd, size_t fileSize) {
    // Modules first: libsndfile guesses some headerless formats from the file name and
    // would play a module called .au as noise.
    std::vector<char> head(ModuleDecoder::headBytes(fileSize));
    if (!readRange(fd, head.data(), 0, head.size())) {
        ::close(fd);
        return SoundResult::FileNotFound;
    }
    if (!ModuleDecoder::recognises(head.data(), head.size(), fileSize)) {
        lseek(fd, 0, SEEK_SET);
        int opened = SampledDecoder::open(fd, fileSize, outputRate, &sampled);
        if (opened == SoundResult::Ok)
            publishLength(sampled->lengthMs());
        return opened;
    }
    // The head is already in; the rest follows in one read, into memory that is not
    // cleared first.
    std::unique_ptr<char[]> image(new (std::nothrow) char[fileSize]);
    if (!image) {
        ::close(fd);
        return SoundResult::FileCorrupt;
    }
    std::memcpy(image.get(), head.data(), head.size());
    bool whole = readRange(fd, image.get(), head.size(), fileSize);
    ::close(fd);
    if (!whole)
        return SoundResult::FileNotFound;
    module.reset(ModuleDecoder::load(std::move(image), fileSize, outputRate));
    return module ? SoundResult::Ok : SoundResult::FileCorrupt;
}

Sound::~Sound() {
    ring.close();
    if (decoder.joinable())
        decoder.join();
}

void Sound::publishLength(unsigned milliseconds) {
    length.store(milliseconds, std::memory_order_relaxed);
    lengthFound.store(true, std::memory_order_release);
}

unsigned Sound::lengthMs() const {
    return lengthFound.load(std::memory_order_acquire) ? length.load(std::memory_order_relaxed) : 0;
}

size_t Sound::mostFramesPerStep() const {
    return module ? ModuleDecoder::mostFramesPerStep : sampled->mostFramesPerStep();
}

void Sound::waitForFrames(size_t frames, std::chrono::steady_clock::time_point deadline) {
    // At most what the decoding thread fills the ring to before it naps.
    ring.waitForFrames(std::min(frames, ringFrames - mostFramesPerStep()), deadline);
}

size_t Sound::decodeChunk() { return module ? module->decode(ring) : sampled->decode(ring); }

void Sound::seek(uint64_t frame) {
    seekFrame.store(frame, std::memory_order_relaxed);
    ring.restart(); // publishes the frame to the decoding thread, and wakes it
}

void Sound::serveSeek() {
    const uint64_t asked = ring.restartsWanted();
    const uint64_t frame = seekFrame.load(std::memory_order_relaxed);
    const bool more = module ? module->seek(frame) : sampled->seek(frame);
    sourceFinished = !more;
    ring.restarted(asked);
    ring.signalWaiter();
}

void Sound::decodeLoop() {
    const size_t mostPerStep = mostFramesPerStep();
    bool finishSent = false; // the ring knows the last frame is written
    while (!ring.closing()) {
        if (ring.restartWaiting()) {
            serveSeek();
            finishSent = false;
            continue;
        }
        if (sourceFinished || ring.atEnd()) {
            // Everything is decoded, or the stream will not be heard further: it ends
            // here, and waits for a seek or the end of the sound.
            if (!finishSent) {
                if (!lengthFound.load(std::memory_order_relaxed)) // a short song
                    publishLength(module ? module->walkLength() : 0);
                ring.finish();
                finishSent = true;
            }
            ring.nap(idleNap);
            continue;
        }
        if (ring.freeFrames() < mostPerStep) {
            // A module's walk through its song, while playback has the whole ring's lead.
            if (module && !lengthFound.load(std::memory_order_relaxed)) {
                publishLength(module->walkLength());
                continue;
            }
            // The ring is full enough: nap until a real-time mixer will have taken room
            // for a step, within bounds: a playing stream then wakes about 50 times a
            // second rather than 500, and a faster reader (the manual output) or a seek
            // wakes the decoder itself.
            size_t missing = mostPerStep - std::min(mostPerStep, ring.freeFrames());
            auto nap = std::chrono::microseconds(missing * 1000000 / size_t(outputRate));
            ring.nap(std::clamp<std::chrono::microseconds>(nap, shortestNap, longestNap));
            continue;
        }
        if (decodeChunk() == 0) {
            sourceFinished = true;
            continue;
        }
        ring.signalWaiter();
    }
    if (!lengthFound.load(std::memory_order_relaxed)) // the sound is going away
        publishLength(0);
    ring.finish();
}
