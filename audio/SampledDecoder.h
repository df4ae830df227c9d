#pragma once
// A sampled file (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3: whatever libsndfile reads),
// decoded step by step into a stream's ring as stereo float at the output rate: mono
// plays on both sides, samples that are not finite play as silence, and a file whose
// rate differs from the output's goes through libsoxr. An MP3 without a length header
// is played to its real end (see Mp3Scan.h).
//
// Threads: opened on the thread that opens the stream; decode runs on the stream's
// decoding thread (and on the opening thread, before that starts).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class FrameRing;
struct sf_private_tag; // libsndfile's SNDFILE
struct soxr;           // libsoxr's converter
struct MpegView;

class SampledDecoder {
public:
    // An MP3 without a length header is read whole into memory to find its real end;
    // a bigger one plays as far as libsndfile's own estimate of its length.
    static constexpr size_t largestMpegRead = size_t(128) << 20; // over an hour at 256 kbit/s

    // Opens the file on fd (closed by this call, also on failure), fileSize bytes long;
    // an MP3 that must be read again is read through the same descriptor, never by its
    // name. Returns a SoundResult code.
    static int open(int fd, size_t fileSize, int outputRate, std::unique_ptr<SampledDecoder>* decoder);
    ~SampledDecoder();
    SampledDecoder(const SampledDecoder&) = delete;
    SampledDecoder& operator=(const SampledDecoder&) = delete;

    unsigned lengthMs() const { return length; } // known from opening; 0 when not finite
    // One step: source frames read; 0 once the file and the converter have given all.
    // A step that has to wait for room in the ring stops early when the ring closes.
    size_t decode(FrameRing& ring);
    // Decodes on from output frame `frame` of the file, the converter starting afresh;
    // false when that is at or past the end, or the file cannot go there.
    bool seek(uint64_t frame);
    // Most frames one step writes, with the margin the decoding thread keeps beyond it.
    size_t mostFramesPerStep() const { return rateBuffer.size() / 2; }

private:
    explicit SampledDecoder(int outputRate);
    void readToRealEnd(int fd, size_t fileSize, double* frames); // MP3 only; fd stays open
    int makeConverter();
    void sizeBuffers();
    size_t read(FrameRing& ring, float** direct);
    size_t drain(FrameRing& ring);
    float* toStereo(float* direct, size_t frames);
    size_t convert(FrameRing& ring, const float* stereo, size_t frames);

    int outputRate;
    int sourceRate = 0;
    int sourceChannels = 0;
    unsigned length = 0;             // ms
    sf_private_tag* file = nullptr;
    soxr* resampler = nullptr;       // only when the rates differ
    std::unique_ptr<MpegView> mpegView; // MP3 without a length header: the view libsndfile reads
    bool mpeg = false;               // MP3: its reader can overshoot, so never read straight into the ring
    int64_t frameLimit = -1;         // source frames to decode at most; -1: to the end
    int64_t framesDecoded = 0;
    size_t sourceChunk = 0;          // source frames read per step: fewer far below the output rate
    std::vector<float> sourceBuffer; // frames as read from the file
    std::vector<float> stereoBuffer; // the same as stereo
    std::vector<float> rateBuffer;   // after rate conversion, when it did not fit in the ring
    bool sourceEnded = false;        // the file has given its last frame
    bool flushed = false;            // the converter has been drained
};
