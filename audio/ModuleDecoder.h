#pragma once
// A tracker module (MOD, S3M, XM, IT and the rest libopenmpt reads), rendered by
// libopenmpt straight at the output rate into a stream's ring, once through the song.
// Whether a file is a module is found from its first bytes, never from its name.
//
// Threads: loaded on the thread that opens the stream; decode and walkLength run on the
// stream's decoding thread (decode also on the opening thread, before that starts).

#include "audio/DecodeStep.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class FrameRing;
struct openmpt_module; // libopenmpt's

class ModuleDecoder {
public:
    // How many of the file's first bytes recognises wants to see.
    static size_t headBytes(size_t fileSize);
    static bool recognises(const char* head, size_t headSize, size_t fileSize);
    // The module in the file's whole image, ready to render at outputRate; null when
    // libopenmpt cannot load it.
    static ModuleDecoder* load(std::unique_ptr<char[]> image, size_t size, int outputRate);
    ~ModuleDecoder();
    ModuleDecoder(const ModuleDecoder&) = delete;
    ModuleDecoder& operator=(const ModuleDecoder&) = delete;

    size_t decode(FrameRing& ring); // one step; frames written, 0 at the song's end
    // Renders on from output frame `frame` of the song; false when that is at or past
    // its end.
    bool seek(uint64_t frame);
    // The song's length in ms (0 when not finite): a walk through the whole song, which
    // takes a while, so the decoding thread does it once the ring is full.
    unsigned walkLength();

    // Most frames one step writes, and the margin the decoding thread keeps beyond it.
    static constexpr size_t mostFramesPerStep = decodeStepFrames + converterSlack;

private:
    ModuleDecoder() = default;

    std::unique_ptr<char[]> image;   // the file, read in one go; kept while the module lives
    openmpt_module* module = nullptr;
    int outputRate = 48000;
    std::vector<float> stereoBuffer; // a step that does not fit in one run of the ring
};
