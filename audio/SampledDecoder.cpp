#include "audio/SampledDecoder.h"

#include "audio/DecodeStep.h"
#include "audio/FrameRing.h"
#include "audio/Mp3Scan.h"
#include "audio/SoundResult.h"

#include <sndfile.h>
#include <soxr.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cstring>
#include <new>

namespace {

// Most frames one step may take out of the rate converter: a quarter of the ring. A
// step's output then always fits in the room the decoding thread waits for, and while
// opening, when nothing reads the ring yet, the steps until a channel can start fit in
// it too. A source far below the output rate (below 12.8 kHz; a damaged header can
// claim a few hertz) is read in smaller steps to keep within it.
constexpr size_t mostConvertedPerStep = FrameRing::frames / 4;
constexpr size_t mpegFrameSamples = 1152; // per channel in an MPEG layer 2 or 3 frame, the largest

// The same mending of float samples for a whole stereo step (what follows the frames
// read is mended too, harmlessly): a loop of fixed length, which the compiler vectorises.
void keepFinite(float* samples) {
    for (size_t i = 0; i < decodeStepFrames * 2; ++i) {
        float v = samples[i];
        float held = std::min(std::max(v, -16.0f), 16.0f);
        samples[i] = std::fabs(v) <= FLT_MAX ? held : 0.0f;
    }
}

// Whether a whole stereo step is already finite and within the held range, as nearly
// every step is: a quarter of the mending's work, so the mending runs only when needed.
bool allTame(const float* samples) {
    int wild = 0;
    for (size_t i = 0; i < decodeStepFrames * 2; ++i)
        wild |= !(std::fabs(samples[i]) <= 16.0f);
    return wild == 0;
}

// Reads up to size bytes at offset 0 of fd into data without moving its file position;
// returns how many it got (fewer at the file's end or on an error).
size_t readStart(int fd, unsigned char* data, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = pread(fd, data + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// Closes a descriptor when it goes out of scope.
struct ClosedAtEnd {
    int fd;
    ~ClosedAtEnd() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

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

SampledDecoder::SampledDecoder(int outputRate) : outputRate(outputRate) {}

int SampledDecoder::open(int fd, size_t fileSize, int outputRate, std::unique_ptr<SampledDecoder>* result) {
    // libsndfile takes fd over; an MP3 is read again through a second descriptor of the
    // same open file, so that what is read is the file that was opened, whatever its
    // name leads to by now.
    const ClosedAtEnd again{fcntl(fd, F_DUPFD_CLOEXEC, 0)};
    std::unique_ptr<SampledDecoder> decoder(new SampledDecoder(outputRate));
    SF_INFO format;
    std::memset(&format, 0, sizeof format);
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &format, 1); // closes fd, also on failure
    if (!file) {
        int error = sf_error(nullptr);
        return error == SF_ERR_UNRECOGNISED_FORMAT ? SoundResult::UnknownFormat : SoundResult::FileCorrupt;
    }
    decoder->file = file;
    if (format.channels <= 0 || format.samplerate <= 0)
        return SoundResult::FileCorrupt;
    decoder->sourceRate = format.samplerate;
    decoder->sourceChannels = format.channels;
    double frames = static_cast<double>(format.frames);
    decoder->mpeg = (format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    if (decoder->mpeg && again.fd >= 0)
        decoder->readToRealEnd(again.fd, fileSize, &frames);
    decoder->length = millisecondsOf(frames / format.samplerate);
    if (format.samplerate != outputRate) {
        int made = decoder->makeConverter();
        if (made != SoundResult::Ok)
            return made;
    }
    decoder->sizeBuffers();
    *result = std::move(decoder);
    return SoundResult::Ok;
}

SampledDecoder::~SampledDecoder() {
    if (file)
        sf_close(file);
    if (resampler)
        soxr_delete(resampler);
    // mpegView goes after the file that reads through it.
}

void SampledDecoder::readToRealEnd(int fd, size_t fileSize, double* frames) {
    // Without a Xing/Info header libsndfile only estimates the frame count, and stops
    // there: read the file again, through fd, into a view that reads to the real end.
    // The first 64 KB settle the common case, a file with a header.
    auto view = std::make_unique<MpegView>();
    view->data.resize(std::min<size_t>(fileSize, 65536));
    view->data.resize(readStart(fd, view->data.data(), view->data.size()));
    if (!scanMp3(view->data).lengthHeader) {
        // The size it had when it was opened: a file that grows meanwhile is read no further.
        if (fileSize > largestMpegRead)
            return;
        try {
            view->data.resize(fileSize);
        } catch (const std::bad_alloc&) {
            return; // libsndfile's estimate, as for a bigger file
        }
        view->data.resize(readStart(fd, view->data.data(), fileSize));
        view->layout = scanMp3(view->data);
    }
    if (view->layout.samples < 0 || view->layout.rate != sourceRate || view->layout.silentFrame.empty())
        return;
    view->size = sf_count_t(view->layout.audioEnd) * 17 + 65536;
    SF_VIRTUAL_IO io = {&MpegView::length, &MpegView::seek, &MpegView::read, &MpegView::write, &MpegView::tell};
    SF_INFO viewFormat;
    std::memset(&viewFormat, 0, sizeof viewFormat);
    SNDFILE* viewed = sf_open_virtual(&io, SFM_READ, &viewFormat, view.get());
    if (!viewed)
        return;
    sf_close(file);
    file = viewed;
    frameLimit = view->layout.samples;
    *frames = double(frameLimit);
    mpegView = std::move(view);
}

int SampledDecoder::makeConverter() {
    soxr_error_t error = nullptr;
    // Interleaved float in and out, high quality, one thread: the whole recipe spelt out,
    // so that the sound benchmark's bare converter can match it.
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_t made = soxr_create(sourceRate, outputRate, 2, &error, &io, &quality, &runtime);
    if (!made || error) {
        if (made)
            soxr_delete(made);
        return SoundResult::ResamplerFailed;
    }
    resampler = made;
    return SoundResult::Ok;
}

void SampledDecoder::sizeBuffers() {
    // libsndfile's MP3 reader can write past the frames asked for when a damaged stream
    // changes its channel count (two channels where the header said one) or ends
    // mid-frame: MP3 is read into a buffer with room for two channels and two whole MPEG
    // frames more, never straight into the ring.
    const size_t channels = static_cast<size_t>(sourceChannels);
    size_t sourceFloats = decodeStepFrames * channels;
    if (mpeg)
        sourceFloats = (decodeStepFrames + 2 * mpegFrameSamples) * std::max<size_t>(2, channels);
    sourceBuffer.resize(sourceFloats);
    stereoBuffer.resize(decodeStepFrames * 2);
    double ratio = static_cast<double>(outputRate) / sourceRate;
    sourceChunk = decodeStepFrames;
    if (static_cast<double>(decodeStepFrames) * ratio + converterSlack > mostConvertedPerStep) {
        const double fitting = static_cast<double>(mostConvertedPerStep - converterSlack) / ratio;
        sourceChunk = std::max<size_t>(1, static_cast<size_t>(fitting));
    }
    const size_t mostConverted = static_cast<size_t>(static_cast<double>(sourceChunk) * ratio);
    rateBuffer.resize((mostConverted + converterSlack) * 2);
}

size_t SampledDecoder::decode(FrameRing& ring) {
    size_t frames = 0;
    // A stereo file at the output rate is read straight into the ring and mended there.
    float* direct = nullptr;
    // Once the file has given out, it is not read again: the MP3 decoder can return
    // nothing at a damaged frame and then resynchronise, and input fed to the converter
    // after it was told the input had ended crashes it.
    if (!flushed && !sourceEnded)
        frames = read(ring, &direct);
    if (frames == 0)
        return drain(ring);
    const float* stereo = toStereo(direct, frames);
    if (resampler)
        return convert(ring, stereo, frames);
    if (direct)
        ring.publish(frames);
    else
        ring.push(stereo, frames);
    return frames;
}

bool SampledDecoder::seek(uint64_t frame) {
    const int64_t source = int64_t(double(frame) * sourceRate / outputRate + 0.5);
    if (frameLimit >= 0 && source >= frameLimit)
        return false;
    if (sf_seek(file, sf_count_t(source), SEEK_SET) < 0)
        return false;
    framesDecoded = source;
    sourceEnded = false;
    flushed = false;
    if (resampler)
        soxr_clear(resampler); // nothing of the old place is held back or filtered into the new
    return true;
}

size_t SampledDecoder::read(FrameRing& ring, float** direct) {
    sf_count_t wanted = sf_count_t(sourceChunk);
    if (frameLimit >= 0)
        wanted = std::min<sf_count_t>(wanted, frameLimit - framesDecoded);
    if (sourceChannels == 2 && !resampler && !mpeg && wanted == sf_count_t(decodeStepFrames))
        *direct = ring.room(decodeStepFrames);
    float* target = *direct ? *direct : sourceBuffer.data();
    sf_count_t got = wanted > 0 ? sf_readf_float(file, target, wanted) : 0;
    size_t frames = got > 0 ? static_cast<size_t>(got) : 0;
    framesDecoded += int64_t(frames);
    sourceEnded = frames == 0;
    return frames;
}

size_t SampledDecoder::drain(FrameRing& ring) {
    if (!resampler || flushed)
        return 0;
    // End of the file: what the converter still holds.
    size_t produced = 0;
    soxr_process(resampler, nullptr, 0, nullptr, rateBuffer.data(), rateBuffer.size() / 2, &produced);
    if (produced == 0) {
        flushed = true;
        return 0;
    }
    ring.push(rateBuffer.data(), produced);
    return produced;
}

float* SampledDecoder::toStereo(float* direct, size_t frames) {
    // A float file may hold NaN, infinite or absurdly large samples; one of them would
    // spread through the converter's filter (or overflow it), the mix of both decks and
    // the spectra. Such samples play as silence, and the rest is held within 24 dB above
    // full scale, which the output clips anyway.
    const size_t channels = static_cast<size_t>(sourceChannels);
    if (channels == 2) {
        float* out = direct ? direct : sourceBuffer.data(); // already stereo: mended where it lies
        if (!allTame(out)) // a whole step: direct reads have room for one
            keepFinite(out);
        return out;
    }
    const float* in = sourceBuffer.data();
    float* out = stereoBuffer.data();
    const auto finite = [](float v) { return std::isfinite(v) ? std::clamp(v, -16.0f, 16.0f) : 0.0f; };
    for (size_t i = 0; i < frames; ++i) {
        const float* frame = in + i * channels;
        out[i * 2] = finite(frame[0]);
        out[i * 2 + 1] = finite(channels > 1 ? frame[1] : frame[0]); // mono plays on both sides
    }
    return out;
}

size_t SampledDecoder::convert(FrameRing& ring, const float* stereo, size_t frames) {
    size_t consumed = 0;
    size_t capacity = rateBuffer.size() / 2;
    while (consumed < frames) {
        size_t used = 0;
        size_t produced = 0;
        // The converter writes into the ring where it has room in one run, which is most
        // of the time, and otherwise into a buffer that is copied in as room frees.
        float* room = ring.room(capacity);
        if (soxr_process(resampler, stereo + consumed * 2, frames - consumed, &used, room ? room : rateBuffer.data(),
                         capacity, &produced) != nullptr)
            return 0;
        if (room) {
            ring.publish(produced);
        } else {
            while (ring.freeFrames() < ring.limited(produced)) { // only when one step needed two passes
                if (ring.closing())
                    return 0;
                ring.waitForRoom();
            }
            ring.push(rateBuffer.data(), produced);
        }
        consumed += used;
        if (used == 0 && produced == 0)
            break;
    }
    return frames; // the converter may hold this step back; more input follows
}
