// Sound engine costs. Renders 60 s of output through the manual output, one 1/60 s
// frame at a time with the sound system's per-frame work (fades, two wave captures and
// two spectra), from (a) Ogg Vorbis at 44.1 kHz (converted to 48 kHz), (b) Opus at
// 48 kHz, (c) an 8-voice XM module and (d) a crossfade from (a) to (c) half way. Each
// line gives the real-time factor on one core (60 s divided by the CPU time of every
// thread of the process) and its ratio to the bare work on the same file in the same
// run: the decoder alone, plus libsoxr alone where the rates differ.
// Then: underruns while a loader opens a 2.5 MB module next to real-time playback, and
// the time from playFileAsync to a started channel (median of 20) per format.
//
// Run: build-audio/bench/audio_bench

#include "audio/SoundSystem.h"
#include "engine/HtmlLog.h"
#include "support/AudioFiles.h"
#include "support/ModuleWriter.h"
#include "support/TestSupport.h"

#include <libopenmpt/libopenmpt.h>
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

using namespace testing_support;

namespace {

constexpr int outputRate = 48000;
constexpr int frameSamples = 800; // 1/60 s
constexpr double seconds = 60.0;

double cpuSeconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Music-like test material: a chord of four slowly beating tones with a little noise.
bool writeMusic(const std::string& path, int rate) {
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    const double tones[4] = {220.0, 277.2, 329.6, 440.0};
    std::vector<float> block(2 * 4096);
    uint32_t noise = 12345;
    size_t total = size_t(seconds * rate);
    for (size_t start = 0; start < total; start += 4096) {
        size_t n = std::min<size_t>(4096, total - start);
        for (size_t i = 0; i < n; ++i) {
            double t = double(start + i) / rate;
            double value = 0.0;
            for (int k = 0; k < 4; ++k)
                value += 0.12 * std::sin(2 * M_PI * tones[k] * t) * (0.6 + 0.4 * std::sin(2 * M_PI * (0.3 + k) * t));
            noise = noise * 1664525u + 1013904223u;
            double hiss = (double(noise >> 8) / double(1u << 24) - 0.5) * 0.02;
            block[i * 2] = float(value + hiss);
            block[i * 2 + 1] = float(value * 0.9 - hiss);
        }
        sf_writef_float(file, block.data(), sf_count_t(n));
    }
    sf_close(file);
    return true;
}

// The decoder alone (and the converter alone where the rates differ), as CPU seconds.
double bareSampled(const std::string& path) {
    double begin = cpuSeconds();
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return 0.0;
    soxr_t resampler = info.samplerate != outputRate
                           ? soxr_create(info.samplerate, outputRate, 2, nullptr, nullptr, nullptr, nullptr)
                           : nullptr;
    std::vector<float> in(4096 * size_t(info.channels));
    std::vector<float> out(2 * 8192);
    sf_count_t got;
    while ((got = sf_readf_float(file, in.data(), 4096)) > 0) {
        if (resampler) {
            size_t used = 0, produced = 0;
            soxr_process(resampler, in.data(), size_t(got), &used, out.data(), 8192, &produced);
        }
    }
    if (resampler) {
        size_t produced = 0;
        do
            soxr_process(resampler, nullptr, 0, nullptr, out.data(), 8192, &produced);
        while (produced > 0);
        soxr_delete(resampler);
    }
    sf_close(file);
    return cpuSeconds() - begin;
}

double bareModule(const std::string& path) {
    double begin = cpuSeconds();
    std::string data = readFile(path);
    openmpt_module* module = openmpt_module_create_from_memory2(data.data(), data.size(), openmpt_log_func_silent,
                                                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!module)
        return 0.0;
    std::vector<float> out(2 * 4096);
    size_t total = 0;
    while (total < size_t(seconds * outputRate)) {
        size_t got = openmpt_module_read_interleaved_float_stereo(module, outputRate, 4096, out.data());
        if (got == 0)
            break;
        total += got;
    }
    openmpt_module_destroy(module);
    return cpuSeconds() - begin;
}

void waitForLoad(SoundSystem& sound) {
    while (sound.loading)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

struct Render {
    double cpu = 0.0;
    double wall = 0.0;
    uint64_t underruns = 0;
};

// 60 s of frames through the sound system; switchTo (if any) is requested at 30 s.
Render render(const std::string& first, const std::string& switchTo) {
    SoundSystem sound(OutputType::Manual);
    sound.init();
    double begin = cpuSeconds();
    auto wallBegin = std::chrono::steady_clock::now();
    sound.playFileAsync(first);
    waitForLoad(sound);
    int frames = int(seconds * outputRate / frameSamples);
    for (int i = 0; i < frames; ++i) {
        if (i == frames / 2 && !switchTo.empty()) {
            sound.playFileAsync(switchTo);
            waitForLoad(sound);
        }
        sound.system->mixManual(frameSamples, nullptr);
        sound.update(1000.0 * frameSamples / outputRate);
    }
    Render result;
    result.cpu = cpuSeconds() - begin;
    result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBegin).count();
    result.underruns = sound.system->underrunCount();
    return result;
}

constexpr int runs = 3;

template <typename Work>
double best(Work work) {
    double least = 1e9;
    for (int i = 0; i < runs; ++i)
        least = std::min(least, work());
    return least;
}

Render bestRender(const std::string& first, const std::string& switchTo) {
    Render least;
    least.cpu = 1e9;
    for (int i = 0; i < runs; ++i) {
        Render one = render(first, switchTo);
        if (one.cpu < least.cpu)
            least = one;
    }
    return least;
}

void report(const char* name, const Render& ours, double bare) {
    std::printf("%-34s real-time factor %7.1f (wall %7.1f)   bare work %7.1f   ratio %.2f   underruns %llu\n", name,
                seconds / ours.cpu, seconds / ours.wall, seconds / bare, ours.cpu / bare,
                (unsigned long long)ours.underruns);
}

double startLatencyMs(const std::string& path) {
    SoundSystem sound(OutputType::NoSound);
    sound.init();
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
        sound.stop();
        auto begin = std::chrono::steady_clock::now();
        sound.playFileAsync(path);
        while (sound.loading || !sound.started)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        sound.update(16.0);
    }
    std::sort(times.begin(), times.end());
    return (times[9] + times[10]) / 2.0;
}

} // namespace

int main() {
    TempDir dir;
    logOpen(dir.file("log.html"), "audio bench", "", "audio_bench");
    std::string source44 = dir.file("music44.wav");
    std::string source48 = dir.file("music48.wav");
    std::string ogg = dir.file("music.ogg");
    std::string opus = dir.file("music.opus");
    std::string xm = dir.file("music.xm");
    std::string bigXm = dir.file("big.xm");
    writeMusic(source44, 44100);
    writeMusic(source48, 48000);
    if (runCommand("oggenc -Q -q 5 -o '" + ogg + "' '" + source44 + "'") != 0 ||
        runCommand("opusenc --quiet '" + source48 + "' '" + opus + "'") != 0) {
        std::printf("encoders failed\n");
        return 1;
    }
    ModuleTone song;
    song.rows = 64;
    song.orders = 8; // 8 x 64 rows x 120 ms = 61 s
    song.voices = 8;
    writeFile(xm, makeXmModule(song));
    ModuleTone big = song;
    big.extraData.assign(2500000, 0);
    for (size_t i = 0; i < big.extraData.size(); ++i)
        big.extraData[i] = int8_t(std::lround(60.0 * std::sin(double(i) * 0.05)));
    writeFile(bigXm, makeXmModule(big));

    std::printf("60 s of output, 48 kHz stereo, one 1/60 s frame at a time with capture and two spectra\n");
    std::printf("(best of %d runs each: the machine is shared, and the least CPU time is the least disturbed)\n",
                runs);
    double bareOgg = best([&] { return bareSampled(ogg); });
    double bareOpus = best([&] { return bareSampled(opus); });
    double bareXm = best([&] { return bareModule(xm); });
    report("(a) Ogg Vorbis 44.1 kHz -> 48 kHz", bestRender(ogg, ""), bareOgg);
    report("(b) Opus 48 kHz", bestRender(opus, ""), bareOpus);
    report("(c) XM module, 8 voices", bestRender(xm, ""), bareXm);
    // Crossfade at 30 s: (a) plays 31 s (its last second fading), (c) its first 30 s.
    report("(d) crossfade (a) -> (c)", bestRender(ogg, xm), bareOgg * 31.0 / 60.0 + bareXm * 30.0 / 60.0);

    {
        // Real-time playback on the silent output while a loader opens a 2.5 MB module.
        SoundSystem sound(OutputType::NoSound);
        sound.init();
        sound.playFileAsync(ogg);
        waitForLoad(sound);
        for (int i = 0; i < 30; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            sound.update(16.0);
        }
        auto begin = std::chrono::steady_clock::now();
        sound.playFileAsync(bigXm);
        waitForLoad(sound);
        double loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        for (int i = 0; i < 90; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            sound.update(16.0);
        }
        std::printf("2.5 MB module opened next to real-time playback in %.1f ms: underruns %llu\n", loadMs,
                    (unsigned long long)sound.system->underrunCount());
    }

    std::string flac = dir.file("music.flac");
    std::string mp3 = dir.file("music.mp3");
    runCommand("flac -s -f -o '" + flac + "' '" + source44 + "'");
    runCommand("lame --quiet -V 2 '" + source44 + "' '" + mp3 + "'");
    std::printf("playFileAsync to a started channel, median of 20:\n");
    const std::pair<const char*, std::string> formats[] = {
        {"wav 44.1 kHz", source44}, {"flac", flac}, {"ogg vorbis", ogg}, {"opus", opus},
        {"mp3", mp3},               {"xm", xm},     {"xm 2.5 MB", bigXm}};
    for (const auto& format : formats)
        std::printf("  %-14s %6.2f ms\n", format.first, startLatencyMs(format.second));
    logClose();
    return 0;
}
