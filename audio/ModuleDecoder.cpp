#include "audio/ModuleDecoder.h"

#include "audio/FrameRing.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>

namespace {
// Most of the song a seek renders to get from the start of a row to the exact place:
// the longest row (speed 31 at tempo 32) lasts under 2.5 s.
constexpr double longestSeekRender = 4.0;
} // namespace

size_t ModuleDecoder::headBytes(size_t fileSize) {
    return std::min(fileSize, openmpt_probe_file_header_get_recommended_size());
}

bool ModuleDecoder::recognises(const char* head, size_t headSize, size_t fileSize) {
    return openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, head, headSize, fileSize,
                                     openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr, nullptr,
                                     nullptr) == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS;
}

ModuleDecoder* ModuleDecoder::load(std::unique_ptr<char[]> image, size_t size, int outputRate) {
    // The walk through the song that gives its length is left to the decoding thread
    // (walkLength); the rendering is the same either way. A seek brings the notes that
    // ring at the new place back in, each at the point of its sample it would have
    // reached, rather than leaving silence until the next note is struck.
    const openmpt_module_initial_ctl ctls[] = {
        {"load.skip_subsongs_init", "1"}, {"seek.sync_samples", "1"}, {nullptr, nullptr}};
    openmpt_module* module = openmpt_module_create_from_memory2(image.get(), size, openmpt_log_func_silent, nullptr,
                                                                openmpt_error_func_ignore, nullptr, nullptr, nullptr,
                                                                ctls);
    if (!module)
        return nullptr;
    openmpt_module_set_repeat_count(module, 0); // play once
    auto* decoder = new ModuleDecoder();
    decoder->image = std::move(image);
    decoder->module = module;
    decoder->outputRate = outputRate;
    decoder->stereoBuffer.resize(decodeStepFrames * 2);
    return decoder;
}

ModuleDecoder::~ModuleDecoder() { openmpt_module_destroy(module); }

size_t ModuleDecoder::decode(FrameRing& ring) {
    // Straight into the ring when a whole step fits in one run of it (nearly always:
    // steps are a fraction of the ring and start at multiples of themselves).
    if (float* room = ring.room(decodeStepFrames)) {
        size_t frames = openmpt_module_read_interleaved_float_stereo(module, outputRate, decodeStepFrames, room);
        ring.publish(frames);
        return frames;
    }
    size_t frames =
        openmpt_module_read_interleaved_float_stereo(module, outputRate, decodeStepFrames, stereoBuffer.data());
    ring.push(stereoBuffer.data(), frames);
    return frames;
}

bool ModuleDecoder::seek(uint64_t frame) {
    const double target = double(frame) / outputRate;
    // libopenmpt lands on the first row that starts at or after the time asked for. Ask
    // for earlier and earlier times until it lands at or before the target (the start
    // of the row that plays there, unless a jump in the song leads elsewhere), then
    // render the rest of the way and drop it, so that the song goes on exactly there.
    double reached = openmpt_module_set_position_seconds(module, target);
    double back = 0.01;
    for (int tries = 0; reached > target && tries < 10; ++tries, back *= 2.0)
        reached = openmpt_module_set_position_seconds(module, std::max(0.0, target - back));
    size_t skip = size_t(std::clamp(target - reached, 0.0, longestSeekRender) * outputRate + 0.5);
    while (skip > 0) {
        size_t frames = openmpt_module_read_interleaved_float_stereo(module, outputRate,
                                                                     std::min(skip, decodeStepFrames),
                                                                     stereoBuffer.data());
        if (frames == 0)
            return false;
        skip -= frames;
    }
    return true;
}

unsigned ModuleDecoder::walkLength() { return millisecondsOf(openmpt_module_get_duration_seconds(module)); }
