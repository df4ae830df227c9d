#include "audio/Sound.h"

#include "audio/SoundResult.h"

#include <fcntl.h>
#include <libopenmpt/libopenmpt.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// Frames the decoder produces per step: 85 ms at 48 kHz, small against the ring.
constexpr size_t chunkFrames = 4096;
// Lengths beyond a day are a broken header, not music.
constexpr double longestTrackSeconds = 24.0 * 3600.0;
// Bounds of the decoding thread's nap while its ring is full: at least 2 ms, and at
// most 20 ms, in which a reader running even ten times faster than real time takes 15%
// of the ring.
constexpr std::chrono::microseconds shortestNap(2000);
constexpr std::chrono::microseconds longestNap(20000);
// Frames opening decodes on the caller's thread: 85 ms at 48 kHz, what a channel
// needs before it starts.
constexpr size_t openingFrames = 4096;
// Most frames one step may take out of the rate converter: a quarter of the ring. A
// step's output then always fits in the room the decoding thread waits for, and while
// opening, when nothing reads the ring yet, the steps until a channel can start fit in
// it too. A source far below the output rate (below 12.8 kHz; a damaged header can
// claim a few hertz) is read in smaller steps to keep within it.
constexpr size_t mostConvertedPerStep = Sound::ringFrames / 4;
constexpr size_t converterSlack = 1024; // frames the converter may give beyond the exact ratio
constexpr size_t mpegFrameSamples = 1152; // per channel in an MPEG layer 2 or 3 frame, the largest

unsigned millisecondsOf(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0.0 || seconds > longestTrackSeconds)
        return 0;
    return static_cast<unsigned>(seconds * 1000.0 + 0.5);
}

// The same mending of float samples for a whole stereo chunk (what follows the frames
// read is mended too, harmlessly): a loop of fixed length, which the compiler vectorises.
void keepFinite(float* samples) {
    for (size_t i = 0; i < chunkFrames * 2; ++i) {
        float v = samples[i];
        float held = std::min(std::max(v, -16.0f), 16.0f);
        samples[i] = std::fabs(v) <= FLT_MAX ? held : 0.0f;
    }
}

// Whether a whole stereo chunk is already finite and within the held range, as nearly
// every chunk is: a quarter of the mending's work, so the mending runs only when needed.
bool allTame(const float* samples) {
    int wild = 0;
    for (size_t i = 0; i < chunkFrames * 2; ++i)
        wild |= !(std::fabs(samples[i]) <= 16.0f);
    return wild == 0;
}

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

bool readWhole(int fd, size_t size, std::vector<char>& data) {
    data.resize(size);
    return readRange(fd, data.data(), 0, size);
}

} // namespace

namespace {

// What a walk over an MPEG audio file's frame headers found.
struct Mp3Layout {
    int64_t samples = -1;                  // decoded length; -1 with a length header or no frames
    bool lengthHeader = false;             // the first frame is a Xing, Info or VBRI header
    int rate = 0;
    size_t audioEnd = 0;                   // end of the last frame (before an ID3v1 tag)
    std::vector<unsigned char> silentFrame; // a frame like the first one that decodes to silence
};

Mp3Layout scanMp3(const std::vector<unsigned char>& data) {
    Mp3Layout layout;
    size_t pos = 0;
    if (data.size() >= 10 && std::memcmp(data.data(), "ID3", 3) == 0) {
        size_t tagSize = (size_t(data[6] & 0x7f) << 21) | (size_t(data[7] & 0x7f) << 14) |
                         (size_t(data[8] & 0x7f) << 7) | size_t(data[9] & 0x7f);
        pos = 10 + tagSize + ((data[5] & 0x10) ? 10 : 0);
    }
    static const int rates[3] = {44100, 48000, 32000};
    static const int bitrates[2][3][16] = {
        // MPEG 1: layer I, II, III
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1}},
        // MPEG 2 and 2.5: layer I, II, III
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1}}};
    int64_t samples = 0;
    bool first = true;
    while (pos + 4 <= data.size()) {
        const unsigned char* h = &data[pos];
        int version = (h[1] >> 3) & 3;     // 0: 2.5, 1: reserved, 2: 2, 3: 1
        int layer = 4 - ((h[1] >> 1) & 3); // 1..3; 4 is reserved
        int bitrateIndex = h[2] >> 4;
        int rateIndex = (h[2] >> 2) & 3;
        if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0 || version == 1 || layer == 4 || rateIndex == 3 ||
            bitrateIndex == 0 || bitrateIndex == 15) {
            ++pos; // not a frame header: resynchronise byte by byte
            continue;
        }
        bool mpeg1 = version == 3;
        int frameRate = rates[rateIndex] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
        int kbps = bitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex];
        int padding = (h[2] >> 1) & 1;
        size_t frameBytes;
        int frameSamples;
        if (layer == 1) {
            frameBytes = size_t((12 * kbps * 1000 / frameRate + padding) * 4);
            frameSamples = 384;
        } else if (layer == 2 || mpeg1) {
            frameBytes = size_t(144 * kbps * 1000 / frameRate + padding);
            frameSamples = 1152;
        } else {
            frameBytes = size_t(72 * kbps * 1000 / frameRate + padding);
            frameSamples = 576;
        }
        if (pos + frameBytes > data.size())
            break; // a frame cut short at the end of the file is not played
        if (first) {
            bool mono = (h[3] >> 6) == 3;
            size_t sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
            auto tagAt = [&](size_t offset, const char* tag) {
                return pos + offset + 4 <= data.size() && std::memcmp(&data[pos + offset], tag, 4) == 0;
            };
            if (layer == 3 && (tagAt(4 + sideInfo, "Xing") || tagAt(4 + sideInfo, "Info") || tagAt(36, "VBRI"))) {
                layout.lengthHeader = true;
                return layout;
            }
            layout.rate = frameRate;
            // Same kind of frame without padding or CRC, all side information zero: no
            // bits are allocated, so it decodes to silence.
            size_t silentBytes = frameBytes - size_t(padding) * (layer == 1 ? 4 : 1);
            layout.silentFrame.assign(silentBytes, 0);
            layout.silentFrame[0] = h[0];
            layout.silentFrame[1] = h[1] | 0x01;
            layout.silentFrame[2] = h[2] & ~0x02;
            layout.silentFrame[3] = h[3];
            first = false;
        }
        samples += frameSamples;
        pos += frameBytes;
        layout.audioEnd = pos;
    }
    if (!first)
        layout.samples = samples;
    return layout;
}

// libsndfile stops reading an MP3 at its own estimate of the length, which for a file
// without a length header can be a third of the music. This view of the file in memory
// lets the estimate run long: after the last real frame it goes on with silent frames,
// and the decoder stops at the length counted from the frame headers.
struct MpegView {
    std::vector<unsigned char> data;
    Mp3Layout layout;
    sf_count_t size = 0; // what libsndfile is told: far more than the real frames
    sf_count_t position = 0;

    static sf_count_t length(void* user) { return static_cast<MpegView*>(user)->size; }
    static sf_count_t tell(void* user) { return static_cast<MpegView*>(user)->position; }
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        auto* view = static_cast<MpegView*>(user);
        sf_count_t base = whence == SEEK_CUR ? view->position : whence == SEEK_END ? view->size : 0;
        view->position = std::clamp<sf_count_t>(base + offset, 0, view->size);
        return view->position;
    }
    static sf_count_t read(void* out, sf_count_t count, void* user) {
        auto* view = static_cast<MpegView*>(user);
        auto* bytes = static_cast<unsigned char*>(out);
        sf_count_t done = 0;
        sf_count_t end = sf_count_t(view->layout.audioEnd);
        while (done < count && view->position < view->size) {
            if (view->position < end) {
                sf_count_t n = std::min(count - done, end - view->position);
                std::memcpy(bytes + done, &view->data[size_t(view->position)], size_t(n));
                done += n;
                view->position += n;
            } else {
                const auto& frame = view->layout.silentFrame;
                size_t at = size_t(view->position - end) % frame.size();
                bytes[done++] = frame[at];
                ++view->position;
            }
        }
        return done;
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
};

} // namespace

int64_t countMp3Samples(const std::string& path, int* sampleRate) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Mp3Layout layout = scanMp3(data);
    if (sampleRate)
        *sampleRate = layout.rate;
    return layout.samples;
}

int Sound::open(const char* path, int outputRate, Sound** result) {
    if (!result)
        return SoundResult::InvalidParameter;
    *result = nullptr;
    if (!path || outputRate <= 0)
        return SoundResult::InvalidParameter;
    // Non-blocking, so that a named pipe or device node cannot stall the loader.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return SoundResult::FileNotFound;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return SoundResult::FileNotFound;
    }
    if (info.st_size == 0) {
        ::close(fd);
        return SoundResult::FileEmpty;
    }
    size_t fileSize = static_cast<size_t>(info.st_size);

    std::unique_ptr<Sound> sound(new Sound());
    sound->outputRate = outputRate;

    // Modules first: libsndfile guesses some headerless formats from the file name and
    // would play a module called .au as noise.
    std::vector<char> head;
    size_t headSize = std::min(fileSize, openmpt_probe_file_header_get_recommended_size());
    if (!readWhole(fd, headSize, head)) {
        ::close(fd);
        return SoundResult::FileNotFound;
    }
    int probe = openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, head.data(), head.size(),
                                          fileSize, openmpt_log_func_silent, nullptr,
                                          openmpt_error_func_ignore, nullptr, nullptr, nullptr);
    if (probe == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS) {
        // The head is already in; the rest follows in one read, into memory that is
        // not cleared first.
        sound->moduleData.reset(new (std::nothrow) char[fileSize]);
        if (!sound->moduleData) {
            ::close(fd);
            return SoundResult::FileCorrupt;
        }
        std::memcpy(sound->moduleData.get(), head.data(), head.size());
        bool whole = readRange(fd, sound->moduleData.get(), head.size(), fileSize);
        ::close(fd);
        if (!whole)
            return SoundResult::FileNotFound;
        // The walk through the song that gives its length is left to the decoding
        // thread; the rendering is the same either way.
        const openmpt_module_initial_ctl ctls[] = {{"load.skip_subsongs_init", "1"}, {nullptr, nullptr}};
        openmpt_module* module = openmpt_module_create_from_memory2(
            sound->moduleData.get(), fileSize, openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr,
            nullptr, nullptr, ctls);
        if (!module)
            return SoundResult::FileCorrupt;
        openmpt_module_set_repeat_count(module, 0); // play once
        sound->module = module;
        sound->sourceRate = outputRate;
        sound->sourceChannels = 2;
    } else {
        SF_INFO format;
        std::memset(&format, 0, sizeof format);
        lseek(fd, 0, SEEK_SET);
        SNDFILE* file = sf_open_fd(fd, SFM_READ, &format, 1); // closes fd, also on failure
        if (!file) {
            int error = sf_error(nullptr);
            return error == SF_ERR_UNRECOGNISED_FORMAT ? SoundResult::UnknownFormat : SoundResult::FileCorrupt;
        }
        sound->file = file;
        if (format.channels <= 0 || format.samplerate <= 0)
            return SoundResult::FileCorrupt;
        sound->sourceRate = format.samplerate;
        sound->sourceChannels = format.channels;
        double frames = static_cast<double>(format.frames);
        sound->mpeg = (format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
        if (sound->mpeg) {
            // Without a Xing/Info header libsndfile only estimates the frame count, and
            // stops there: reopen the file through a view that reads to the real end.
            // The first 64 KB settle the common case, a file with a header.
            auto view = std::make_unique<MpegView>();
            std::ifstream in(path, std::ios::binary);
            view->data.resize(std::min<size_t>(fileSize, 65536));
            in.read(reinterpret_cast<char*>(view->data.data()), std::streamsize(view->data.size()));
            view->data.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
            if (!scanMp3(view->data).lengthHeader) {
                in.clear();
                in.seekg(0);
                view->data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                view->layout = scanMp3(view->data);
            }
            if (view->layout.samples >= 0 && view->layout.rate == format.samplerate &&
                !view->layout.silentFrame.empty()) {
                view->size = sf_count_t(view->layout.audioEnd) * 17 + 65536;
                SF_VIRTUAL_IO io = {&MpegView::length, &MpegView::seek, &MpegView::read, &MpegView::write,
                                    &MpegView::tell};
                SF_INFO viewFormat;
                std::memset(&viewFormat, 0, sizeof viewFormat);
                SNDFILE* viewed = sf_open_virtual(&io, SFM_READ, &viewFormat, view.get());
                if (viewed) {
                    sf_close(file);
                    sound->file = file = viewed;
                    sound->mpegView = view.release();
                    sound->frameLimit = static_cast<MpegView*>(sound->mpegView)->layout.samples;
                    frames = double(sound->frameLimit);
                }
            }
        }
        sound->publishLength(millisecondsOf(frames / format.samplerate));
        if (format.samplerate != outputRate) {
            soxr_error_t error = nullptr;
            // Interleaved float in and out, high quality, one thread: the whole recipe
            // spelt out, so that the sound benchmark's bare converter can match it.
            soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
            soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
            soxr_t resampler =
                soxr_create(format.samplerate, outputRate, 2, &error, &io, &quality, &runtime);
            if (!resampler || error) {
                if (resampler)
                    soxr_delete(resampler);
                return SoundResult::ResamplerFailed;
            }
            sound->resampler = resampler;
        }
        // libsndfile's MP3 reader can write past the frames asked for when a damaged
        // stream changes its channel count (two channels where the header said one) or
        // ends mid-frame: MP3 is read into a buffer with room for two channels and two
        // whole MPEG frames more, never straight into the ring.
        const size_t channels = static_cast<size_t>(format.channels);
        size_t sourceFloats = chunkFrames * channels;
        if (sound->mpeg)
            sourceFloats = (chunkFrames + 2 * mpegFrameSamples) * std::max<size_t>(2, channels);
        sound->sourceBuffer.resize(sourceFloats);
    }

    sound->stereoBuffer.resize(chunkFrames * 2);
    double ratio = static_cast<double>(outputRate) / sound->sourceRate;
    sound->sourceChunk = chunkFrames;
    if (static_cast<double>(chunkFrames) * ratio + converterSlack > mostConvertedPerStep) {
        const double fitting = static_cast<double>(mostConvertedPerStep - converterSlack) / ratio;
        sound->sourceChunk = std::max<size_t>(1, static_cast<size_t>(fitting));
    }
    const size_t mostConverted = static_cast<size_t>(static_cast<double>(sound->sourceChunk) * ratio);
    sound->rateBuffer.resize((mostConverted + converterSlack) * 2);
    sound->ring.assign(ringFrames * 2, 0.0f);
    // The first frames come from this thread: the channel that plays them can start
    // as soon as this returns.
    while (sound->availableFrames() < openingFrames && !sound->sourceFinished)
        sound->sourceFinished = sound->decodeChunk() == 0;
    try {
        sound->decoder = std::thread(&Sound::decodeLoop, sound.get());
    } catch (...) {
        return SoundResult::ThreadFailed;
    }
    *result = sound.release();
    return SoundResult::Ok;
}

Sound::~Sound() {
    quit.store(true);
    wakeDecoder();
    if (decoder.joinable())
        decoder.join();
    if (file)
        sf_close(static_cast<SNDFILE*>(file));
    if (module)
        openmpt_module_destroy(static_cast<openmpt_module*>(module));
    if (resampler)
        soxr_delete(static_cast<soxr_t>(resampler));
    delete static_cast<MpegView*>(mpegView); // after the file that reads through it
}

void Sound::publishLength(unsigned milliseconds) {
    length.store(milliseconds, std::memory_order_relaxed);
    lengthFound.store(true, std::memory_order_release);
}

unsigned Sound::lengthMs() const {
    return lengthFound.load(std::memory_order_acquire) ? length.load(std::memory_order_relaxed) : 0;
}

void Sound::waitForFrames(size_t frames, std::chrono::steady_clock::time_point deadline) {
    // At most what the decoding thread fills the ring to before it naps.
    frames = std::min(frames, ringFrames - rateBuffer.size() / 2);
    consumerWants.store(frames);
    consumerWaiting.store(true);
    wakeDecoder();
    std::unique_lock<std::mutex> lock(dataLock);
    while (!decoderDone() && availableFrames() < frames) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        // Woken by the decoder once the frames are there (not after every step, which
        // on a single core costs two thread switches a chunk); the bound covers a
        // second waiter that wants fewer.
        dataSignal.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(5)));
    }
    consumerWaiting.store(false);
}

void Sound::signalConsumer() {
    if (consumerWaiting.load() && (decoderDone() || availableFrames() >= consumerWants.load())) {
        std::lock_guard<std::mutex> guard(dataLock);
        dataSignal.notify_all();
    }
}

void Sound::wakeDecoder() {
    std::lock_guard<std::mutex> guard(wakeLock);
    wakeWanted = true;
    wakeSignal.notify_one();
}

size_t Sound::availableFrames() const {
    return writeCount.load(std::memory_order_acquire) - readCount.load(std::memory_order_relaxed);
}

size_t Sound::freeFrames() const {
    return ringFrames - (writeCount.load(std::memory_order_relaxed) - readCount.load(std::memory_order_acquire));
}

Sound::FrameRuns Sound::peekFrames(size_t frames) const {
    size_t read = readCount.load(std::memory_order_relaxed);
    size_t count = std::min(frames, writeCount.load(std::memory_order_acquire) - read);
    size_t at = read % ringFrames;
    FrameRuns runs;
    runs.first = &ring[at * 2];
    runs.firstFrames = std::min(count, ringFrames - at);
    runs.second = ring.data();
    runs.secondFrames = count - runs.firstFrames;
    return runs;
}

void Sound::consumeFrames(size_t frames) {
    readCount.store(readCount.load(std::memory_order_relaxed) + frames, std::memory_order_release);
}

void Sound::endAfter(size_t frames) {
    size_t limit = readCount.load(std::memory_order_acquire) + frames;
    size_t current = writeLimit.load();
    while (limit < current && !writeLimit.compare_exchange_weak(current, limit)) {
    }
    wakeDecoder();
}

size_t Sound::limitedFrames(size_t frames) const {
    size_t write = writeCount.load(std::memory_order_relaxed);
    size_t limit = writeLimit.load(std::memory_order_relaxed);
    return std::min(frames, limit > write ? limit - write : 0);
}

void Sound::pushFrames(const float* stereo, size_t frames) {
    // Callers make room first; should one ever not, frames are dropped rather than
    // written over the ring's unread part or past its end.
    frames = std::min(limitedFrames(frames), freeFrames());
    size_t write = writeCount.load(std::memory_order_relaxed);
    size_t at = write % ringFrames;
    size_t first = std::min(frames, ringFrames - at);
    std::memcpy(&ring[at * 2], stereo, first * 2 * sizeof(float));
    std::memcpy(&ring[0], stereo + first * 2, (frames - first) * 2 * sizeof(float));
    writeCount.store(write + frames, std::memory_order_release);
}

void Sound::decodeLoop() {
    size_t mostPerChunk = rateBuffer.size() / 2;
    while (!quit.load() && !sourceFinished) {
        if (writeCount.load(std::memory_order_relaxed) >= writeLimit.load())
            break; // the stream will not be heard further: it ends here
        if (freeFrames() < mostPerChunk) {
            // A module's walk through its song, while playback has the whole ring's lead.
            if (module && !lengthFound.load(std::memory_order_relaxed)) {
                publishLength(
                    millisecondsOf(openmpt_module_get_duration_seconds(static_cast<openmpt_module*>(module))));
                continue;
            }
            // The ring is full enough: nap until a real-time mixer will have taken room
            // for a chunk, within bounds: a playing stream then wakes about 50 times a
            // second rather than 500, and a faster reader (the manual output) wakes the
            // decoder itself.
            size_t missing = mostPerChunk - std::min(mostPerChunk, freeFrames());
            auto nap = std::chrono::microseconds(missing * 1000000 / size_t(outputRate));
            std::unique_lock<std::mutex> lock(wakeLock);
            wakeSignal.wait_for(lock, std::clamp<std::chrono::microseconds>(nap, shortestNap, longestNap),
                                [this] { return wakeWanted || quit.load(); });
            wakeWanted = false;
            continue;
        }
        if (decodeChunk() == 0)
            break;
        signalConsumer();
    }
    if (!lengthFound.load(std::memory_order_relaxed)) // a short song, or the sound is going away
        publishLength(quit.load() ? 0 : millisecondsOf(openmpt_module_get_duration_seconds(
                                             static_cast<openmpt_module*>(module))));
    done.store(true, std::memory_order_release);
    signalConsumer();
}

float* Sound::ringRoom(size_t frames) {
    size_t at = writeCount.load(std::memory_order_relaxed) % ringFrames;
    return ringFrames - at >= frames && freeFrames() >= frames ? &ring[at * 2] : nullptr;
}

void Sound::publishFrames(size_t frames) {
    frames = limitedFrames(frames);
    writeCount.store(writeCount.load(std::memory_order_relaxed) + frames, std::memory_order_release);
}

size_t Sound::decodeChunk() {
    if (module) {
        // Straight into the ring when a whole chunk fits in one run of it (nearly always:
        // chunks are a fraction of the ring and start at multiples of themselves).
        if (float* room = ringRoom(chunkFrames)) {
            size_t frames = openmpt_module_read_interleaved_float_stereo(static_cast<openmpt_module*>(module),
                                                                         outputRate, chunkFrames, room);
            publishFrames(frames);
            return frames;
        }
        size_t frames = openmpt_module_read_interleaved_float_stereo(static_cast<openmpt_module*>(module),
                                                                     outputRate, chunkFrames, stereoBuffer.data());
        pushFrames(stereoBuffer.data(), frames);
        return frames;
    }
    soxr_t rateConverter = static_cast<soxr_t>(resampler);
    size_t channels = static_cast<size_t>(sourceChannels);
    size_t frames = 0;
    // A stereo file at the output rate is read straight into the ring and mended there.
    float* direct = nullptr;
    // Once the file has given out, it is not read again: the MP3 decoder can return
    // nothing at a damaged frame and then resynchronise, and input fed to the resampler
    // after it was told the input had ended crashes it.
    if (!flushed && !sourceEnded) {
        sf_count_t wanted = sf_count_t(sourceChunk);
        if (frameLimit >= 0)
            wanted = std::min<sf_count_t>(wanted, frameLimit - framesDecoded);
        if (channels == 2 && !rateConverter && !mpeg && wanted == sf_count_t(chunkFrames))
            direct = ringRoom(chunkFrames);
        float* target = direct ? direct : sourceBuffer.data();
        sf_count_t got = wanted > 0 ? sf_readf_float(static_cast<SNDFILE*>(file), target, wanted) : 0;
        frames = got > 0 ? static_cast<size_t>(got) : 0;
        framesDecoded += int64_t(frames);
        sourceEnded = frames == 0;
    }
    if (frames == 0) {
        if (!rateConverter || flushed)
            return 0;
        // End of the file: drain what the converter still holds.
        size_t produced = 0;
        soxr_process(rateConverter, nullptr, 0, nullptr, rateBuffer.data(), rateBuffer.size() / 2, &produced);
        if (produced == 0) {
            flushed = true;
            return 0;
        }
        pushFrames(rateBuffer.data(), produced);
        return produced;
    }
    const float* in = sourceBuffer.data();
    float* out = stereoBuffer.data();
    // A float file may hold NaN, infinite or absurdly large samples; one of them would
    // spread through the resampler's filter (or overflow it), the mix of both decks and
    // the spectra. Such samples play as silence, and the rest is held within 24 dB
    // above full scale, which the output clips anyway.
    if (channels == 2) {
        out = direct ? direct : sourceBuffer.data(); // already stereo: mended where it lies
        if (!allTame(out)) // a whole chunk: direct reads have room for one
            keepFinite(out);
    } else {
        const auto finite = [](float v) { return std::isfinite(v) ? std::clamp(v, -16.0f, 16.0f) : 0.0f; };
        for (size_t i = 0; i < frames; ++i) {
            const float* frame = in + i * channels;
            out[i * 2] = finite(frame[0]);
            out[i * 2 + 1] = finite(channels > 1 ? frame[1] : frame[0]); // mono plays on both sides
        }
    }
    if (!rateConverter) {
        if (direct)
            publishFrames(frames);
        else
            pushFrames(out, frames);
        return frames;
    }
    size_t consumed = 0;
    size_t capacity = rateBuffer.size() / 2;
    while (consumed < frames) {
        size_t used = 0;
        size_t produced = 0;
        // The converter writes into the ring where it has room in one run, which is
        // most of the time, and otherwise into a buffer that is copied in as room frees.
        float* room = ringRoom(capacity);
        if (soxr_process(rateConverter, out + consumed * 2, frames - consumed, &used,
                         room ? room : rateBuffer.data(), capacity, &produced) != nullptr)
            return 0;
        if (room) {
            publishFrames(produced);
        } else {
            while (freeFrames() < limitedFrames(produced)) { // only when one chunk needed two passes
                if (quit.load())
                    return 0;
                std::unique_lock<std::mutex> lock(wakeLock);
                wakeSignal.wait_for(lock, std::chrono::milliseconds(2));
            }
            pushFrames(rateBuffer.data(), produced);
        }
        consumed += used;
        if (used == 0 && produced == 0)
            break;
    }
    return frames; // the converter may hold this chunk back; more input follows
}
