// How soon a seek is heard. Each format plays a four-minute track that is quiet for its
// first half and loud for its second on the silent output, whose thread mixes one 1024-frame
// device buffer at a time at real-time pace as a sound card pulls them. The bench seeks
// from a quiet place into the loud half (SoundSystem::seekTo, as a click on the
// progress bar does) and watches the output's capture every 0.25 ms: the seek is heard
// when the first loud frame is played, that is when the buffer holding it was mixed
// plus its place in the buffer. What the sound card adds after that is the same for
// every player and is not counted. 20 seeks per format, each from a freshly reached
// quiet place after the stream has refilled its ring and its decoder has gone back to
// sleep, at a random moment against the device's buffers; median and worst.
// Goal: within 50 ms for sampled files and within 100 ms for modules.
//
// Run: build/bench/seek_bench [wav] [flac] [ogg] [opus] [mp3] [mod] [xm] [--seeks N]
// (SEEK_BENCH_DEBUG=1 prints every seek; one never heard within 5 s, or looked at too late
// to be measured, is always printed)

#include "ModuleWriter.h"
#include "audio/SoundSystem.h"
#include "engine/HtmlLog.h"
#include "support/AudioFiles.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace testing_support;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int outputRate = 48000;
constexpr double trackSeconds = 240.0;  // sampled tracks; modules are 245.76 s
constexpr double loudFrom = 120.0;       // s: where the loud half of a sampled track starts
constexpr size_t moduleQuietPatterns = 16; // the loud half of a module starts at 122.88 s
constexpr size_t deviceFrames = 1024;    // the silent output's buffer
constexpr int waveFrames = captureFrames; // frames of output the capture keeps

// A 440 Hz tone, at 0.05 for the first half and 0.8 for the second.
std::vector<float> quietThenLoud(int rate) {
    size_t frames = size_t(trackSeconds * rate);
    std::vector<float> stereo(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        double t = double(i) / rate;
        float v = float((t < loudFrom ? 0.05 : 0.8) * std::sin(2.0 * M_PI * 440.0 * t));
        stereo[i * 2] = stereo[i * 2 + 1] = v;
    }
    return stereo;
}

// The same as a module: a looped sine struck at the start of each 64-row pattern (7.68 s
// at 120 ms a row), at volume 4 of 64 in the first 16 patterns and at 64 in the 16 after.
std::string quietThenLoudModule(bool xm) {
    demo::TrackerSample sine;
    sine.name = "sine";
    for (int i = 0; i < 32; ++i)
        sine.points.push_back(int16_t(std::lround(100.0 * std::sin(2.0 * M_PI * i / 32))));
    sine.loopLength = 32;
    demo::TrackerModule module;
    module.title = "seek bench";
    module.trackerName = "musicdisk bench";
    module.samples = {sine};
    module.channels = xm ? 2 : 4;
    module.patterns.resize(2);
    for (int loud = 0; loud < 2; ++loud) {
        demo::TrackerPattern& pattern = module.patterns[size_t(loud)];
        pattern.cells.resize(size_t(64 * module.channels));
        demo::TrackerCell& cell = pattern.cells[0];
        cell.instrument = 1;
        if (xm) {
            cell.note = 49;
            cell.volume = loud ? 64 : 4;
        } else {
            cell.period = 428;
            cell.effect = 0x0c; // set volume
            cell.param = loud ? 64 : 4;
        }
    }
    module.order.assign(moduleQuietPatterns, 0);
    module.order.insert(module.order.end(), moduleQuietPatterns, 1);
    return xm ? demo::xmBytes(module) : demo::modBytes(module);
}

struct Format {
    const char* name;
    bool module;
    std::string path;
    double loudFrom() const { return module ? moduleQuietPatterns * 64 * 0.12 : ::loudFrom; }
};

// The newest frames of the output's left side.
void newestOutput(SoundSystem& sound, std::vector<float>& wave) {
    sound.system->getWaveData(wave.data(), waveFrames, 0);
}

float loudestOf(const std::vector<float>& wave) {
    float peak = 0.0f;
    for (float v : wave)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

// Plays at `ms` until the output is settled there: the ring refilled, its decoder napping.
void settleAt(SoundSystem& sound, int64_t ms) {
    sound.seekTo(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

// One seek into the loud half: ms from the call until the first loud frame is played;
// NaN when none is within 5 s. Below 0 when the bench looked late (a busy machine): more
// than one buffer was mixed since its last look, and it cannot tell when.
double timeOneSeek(SoundSystem& sound, int64_t target, float threshold, std::mt19937& random) {
    std::vector<float> wave(waveFrames);
    std::vector<float> previous(waveFrames);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 21333)); // anywhere in a buffer
    newestOutput(sound, previous);
    const Clock::time_point asked = Clock::now();
    sound.seekTo(target);
    const Clock::time_point giveUp = asked + std::chrono::seconds(5);
    while (Clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::microseconds(250));
        newestOutput(sound, wave);
        if (wave == previous)
            continue;
        // A buffer was mixed since the last look, just now: its first frame is the first
        // of the newest deviceFrames, and is played from now on.
        const Clock::time_point mixed = Clock::now();
        previous = wave;
        size_t first = 0;
        while (first < wave.size() && std::fabs(wave[first]) <= threshold)
            ++first;
        if (first == wave.size())
            continue;
        const double offset = (double(first) - double(waveFrames - deviceFrames)) / outputRate;
        return std::chrono::duration<double, std::milli>(mixed - asked).count() + offset * 1000.0;
    }
    return std::nan("");
}

} // namespace

int main(int argc, char** argv) {
    std::set<std::string> wanted;
    int seeks = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seeks") == 0 && i + 1 < argc)
            seeks = std::max(1, std::atoi(argv[++i]));
        else
            wanted.insert(argv[i]);
    }
    TempDir dir;
    logOpen(dir.file("log.html"), "seek bench", "", "seek_bench");
    std::vector<Format> formats = {
        {"wav", false, dir.file("track.wav")}, {"flac", false, dir.file("track.flac")},
        {"ogg", false, dir.file("track.ogg")}, {"opus", false, dir.file("track.opus")},
        {"mp3", false, dir.file("track.mp3")}, {"mod", true, dir.file("track.mod")},
        {"xm", true, dir.file("track.xm")},
    };
    const AudioKind kinds[] = {AudioKind::Wav16, AudioKind::Flac, AudioKind::OggVorbis, AudioKind::Opus,
                               AudioKind::Mp3};
    for (size_t i = 0; i < formats.size(); ++i) {
        bool made = formats[i].module ? (writeFile(formats[i].path, quietThenLoudModule(formats[i].name[0] == 'x')), true)
                                      : makeAudioFile(formats[i].path, kinds[i], quietThenLoud(44100), 44100);
        if (!made) {
            std::printf("could not make the %s track\n", formats[i].name);
            return 1;
        }
    }
    std::printf("seek heard after (ms), %d seeks per format, silent output of %zu-frame buffers at %d Hz\n", seeks,
                deviceFrames, outputRate);
    std::printf("%-6s %8s %8s %8s   goal\n", "format", "least", "median", "worst");
    std::mt19937 random(20240521);
    for (const Format& format : formats) {
        if (!wanted.empty() && !wanted.count(format.name))
            continue;
        SoundSystem sound(OutputType::NoSound);
        sound.init();
        sound.playFileAsync(format.path);
        while (sound.loading)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sound.update(1000.0); // the deck at full level at once
        // The loud level as heard, and a threshold half-way to it on a log scale.
        const int64_t loudMs = int64_t(format.loudFrom() * 1000);
        settleAt(sound, loudMs + 1000);
        std::vector<float> wave(waveFrames);
        newestOutput(sound, wave);
        const float loud = loudestOf(wave);
        settleAt(sound, 1000);
        newestOutput(sound, wave);
        const float quiet = loudestOf(wave);
        const float threshold = std::sqrt(std::max(quiet, loud / 64) * loud);
        std::vector<double> heard;
        int lateLooks = 0; // seeks heard, but not measured: the bench looked too late
        for (int i = 0; i < seeks; ++i) {
            // From the first two minutes into the next two, at places all over them.
            settleAt(sound, 1000 + 5900 * i);
            double ms = timeOneSeek(sound, loudMs + 500 + 5900 * i, threshold, random);
            if (ms >= 0.0)
                heard.push_back(ms);
            else if (ms < 0.0)
                ++lateLooks;
            if (!(ms >= 0.0) || std::getenv("SEEK_BENCH_DEBUG"))
                std::printf("  seek %d: %.1f ms (position %u, underruns %llu)\n", i, ms, sound.getPositionMs(),
                            (unsigned long long)sound.system->underrunCount());
        }
        if (heard.empty()) {
            std::printf("%-6s never heard (loud %.3f, quiet %.3f)\n", format.name, loud, quiet);
            continue;
        }
        std::sort(heard.begin(), heard.end());
        std::printf("%-6s %8.1f %8.1f %8.1f   %s%s\n", format.name, heard.front(), heard[heard.size() / 2],
                    heard.back(), format.module ? "100" : "50",
                    int(heard.size()) + lateLooks < seeks ? "   (some seeks never heard)"
                    : lateLooks > 0                       ? "   (some seeks not measured: the bench looked late)"
                                                          : "");
        sound.stop();
    }
    logClose();
    return 0;
}
