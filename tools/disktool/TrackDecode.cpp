/*
 * Measures how long music files really play by decoding them through the program's Sound class and
 * counting the frames. decodeTrack drains each file's ring until the decoder is done or a day of
 * music has passed. decodeTracks spreads files over threads that pull the next index from a shared
 * counter, the calling thread being one of them.
 */
#include "TrackDecode.h"

#include "audio/Sound.h"
#include "audio/SoundLibrary.h"
#include "audio/SoundResult.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

int programOutputRate() {
    SoundLibrary* library = nullptr;
    int rate = 48000;
    // A library with manual output is made only to ask its rate and is released at once; 48000 Hz
    // is used when it cannot be created.
    if (SoundLibrary::create(&library, OutputType::Manual) == SoundResult::Ok && library) {
        rate = library->outputRate();
        library->release();
    }
    return rate;
}

TrackLength decodeTrack(const std::string& path, int outputRate) {
    TrackLength length;
    Sound* opened = nullptr;
    length.result = Sound::open(path.c_str(), outputRate, &opened);
    if (length.result != SoundResult::Ok)
        return length;
    std::unique_ptr<Sound> sound(opened);
    // E.g. at 48000 Hz the limit is 86400 × 48000 = 4,147,200,000 frames.
    const size_t limit = static_cast<size_t>(longestDecodeSeconds * outputRate);
    size_t frames = 0;
    // The decoding thread fills the ring ahead; each wait lets it fill nearly all of it
    // before this thread takes everything, so the two meet about once a second of music.
    for (;;) {
        const size_t available = sound->availableFrames();
        if (available > 0) {
            sound->consumeFrames(available);
            frames += available;
            if (frames >= limit) {
                length.cutAtLimit = true;
                break;
            }
            continue;
        }
        // The ring is asked again after decoderDone, since frames may arrive between the first
        // check and the decoder finishing.
        if (sound->decoderDone() && sound->availableFrames() == 0)
            break;
        sound->waitForFrames(Sound::ringFrames, std::chrono::steady_clock::now() + std::chrono::seconds(1));
    }
    length.seconds = static_cast<double>(frames) / outputRate;
    // When cut, the announced length stays 0, which means unknown.
    if (!length.cutAtLimit)
        length.announcedSeconds = sound->lengthMs() / 1000.0; // final once the decoder is done
    return length;
}

std::vector<TrackLength> decodeTracks(const std::vector<std::string>& paths, int outputRate, int workers) {
    std::vector<TrackLength> lengths(paths.size());
    std::atomic<size_t> next{0};
    const auto work = [&] {
        // next++ is atomic, so each index goes to exactly one thread, and each thread writes only
        // its own slot of lengths.
        for (size_t i = next++; i < paths.size(); i = next++)
            lengths[i] = decodeTrack(paths[i], outputRate);
    };
    std::vector<std::thread> threads;
    // No more threads than files; the calling thread counts as the first worker.
    for (int w = 1; w < workers && static_cast<size_t>(w) < paths.size(); ++w)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
    return lengths;
}

int decodeWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}
