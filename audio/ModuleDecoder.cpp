#include "audio/ModuleDecoder.h"

#include "audio/FrameRing.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>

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
    // (walkLength); the rendering is the same either way.
    const openmpt_module_initial_ctl ctls[] = {{"load.skip_subsongs_init", "1"}, {nullptr, nullptr}};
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

unsigned ModuleDecoder::walkLength() { return millisecondsOf(openmpt_module_get_duration_seconds(module)); }
