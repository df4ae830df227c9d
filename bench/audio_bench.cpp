// Sound engine costs. Renders 60 s of output through the manual output, one 1/60 s
// frame at a time with the sound system's per-frame work (fades, two wave captures and
// two spectra), from (a) Ogg Vorbis at 44.1 kHz (converted to 48 kHz), (b) Opus at
// 48 kHz, (c) an 8-voice XM module and (d) a crossfade from (a) to (c) half way. Each
// line gives the real-time factor (60 s divided by the CPU time of every thread of the
// process) and its ratio to the bare work on the same file: the decoder alone, plus
// libsoxr alone where the rates differ, with the same converter recipe.
// The comparison runs on one core (the process is pinned to the core it started on, so
// the decoding threads share it with the mixer) and alternates: bare, ours, bare,
// ours..., keeping the least CPU time of each side, the least disturbed run. (a) and
// (b) are also rendered with mixing only, without the per-frame work: the difference
// is what the capture and spectra cost.
// Then: the per-frame capture alone (two wave reads and two spectra after 1/60 s of
// mixing), underruns while a loader opens a 2.5 MB module next to real-time playback,
// and the time from playFileAsync to a started channel (median of 20) per format.
//
// Run: build-audio/bench/audio_bench [render] [a] [b] [c] [d] [capture] [loading] [latency]
//      [--runs N]
// (no part named: every part; a letter: that render only; --runs: repetitions of each
// side, 15 unless told: on a shared machine the least of fifteen is seldom disturbed on
// either side)

#include "audio/SoundSystem.h"
#include "engine/HtmlLog.h"
#include "support/AudioFiles.h"
#include "support/ToneModules.h"
#include "support/TestSupport.h"

#include <libopenmpt/libopenmpt.h>
#include <sndfile.h>
#include <soxr.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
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

// The converter recipe the sound layer uses for every rate change.
soxr_t makeConverter(int inputRate) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    return soxr_create(inputRate, outputRate, 2, nullptr, &io, &quality, &runtime);
}

// The decoder alone (and the converter alone where the rates differ) for the first
// `length` seconds of output, as CPU seconds.
double bareSampled(const std::string& path, double length) {
    double begin = cpuSeconds();
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return 0.0;
    soxr_t resampler = info.samplerate != outputRate ? makeConverter(info.samplerate) : nullptr;
    std::vector<float> in(4096 * size_t(info.channels));
    std::vector<float> out(2 * 8192);
    sf_count_t wanted = sf_count_t(length * info.samplerate);
    sf_count_t total = 0;
    sf_count_t got;
    while (total < wanted && (got = sf_readf_float(file, in.data(), 4096)) > 0) {
        total += got;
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

double bareModule(const std::string& path, double length) {
    double begin = cpuSeconds();
    std::string data = readFile(path);
    openmpt_module* module = openmpt_module_create_from_memory2(data.data(), data.size(), openmpt_log_func_silent,
                                                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!module)
        return 0.0;
    std::vector<float> out(2 * 4096);
    size_t total = 0;
    while (total < size_t(length * outputRate)) {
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
// Without capture, only the mixing: what the sound layer costs besides the spectra.
Render render(const std::string& first, const std::string& switchTo, bool capture = true) {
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
        if (capture)
            sound.update(1000.0 * frameSamples / outputRate);
    }
    Render result;
    result.cpu = cpuSeconds() - begin;
    result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBegin).count();
    result.underruns = sound.system->underrunCount();
    return result;
}

int runs = 15;

// The machine's one-minute load average, printed with each comparison: on a shared
// machine it says how far a figure can be trusted.
std::string loadAverage() {
    std::string text = readFile("/proc/loadavg");
    return text.substr(0, text.find(' '));
}

// Restricts the calling thread, and every thread it starts from now on, to one core:
// the one it runs on. Returns the mask to restore.
cpu_set_t pinToOneCore() {
    cpu_set_t before;
    CPU_ZERO(&before);
    sched_getaffinity(0, sizeof before, &before);
    int core = sched_getcpu();
    if (core < 0 || !CPU_ISSET(core, &before))
        for (core = 0; core < CPU_SETSIZE && !CPU_ISSET(core, &before); ++core) {
        }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    sched_setaffinity(0, sizeof one, &one);
    return before;
}

// Bare and ours in turn, runs times each. Two ratios: of the least CPU time of each
// side, and the median of each pair's ratio (a pair runs back to back, under much the
// same load, so the median is the steadier figure on a shared machine).
template <typename Bare>
void compare(const char* name, Bare bare, const std::string& first, const std::string& switchTo,
             bool capture = true) {
    double leastBare = 1e9;
    double mostBare = 0.0;
    Render least;
    least.cpu = 1e9;
    double mostOurs = 0.0;
    std::vector<double> pairRatios;
    for (int i = 0; i < runs; ++i) {
        double one = bare();
        leastBare = std::min(leastBare, one);
        mostBare = std::max(mostBare, one);
        Render ours = render(first, switchTo, capture);
        if (ours.cpu < least.cpu)
            least = ours;
        mostOurs = std::max(mostOurs, ours.cpu);
        pairRatios.push_back(ours.cpu / one);
    }
    std::sort(pairRatios.begin(), pairRatios.end());
    double medianRatio = runs % 2 ? pairRatios[size_t(runs / 2)]
                                  : (pairRatios[size_t(runs / 2 - 1)] + pairRatios[size_t(runs / 2)]) / 2.0;
    std::printf("%-34s real-time factor %6.1f (wall %6.1f, worst %6.1f)   bare %6.1f (worst %6.1f)   ratio %.3f   "
                "median pair %.3f   underruns %llu   load %s\n",
                name, seconds / least.cpu, seconds / least.wall, seconds / mostOurs, seconds / leastBare,
                seconds / mostBare, least.cpu / leastBare, medianRatio, (unsigned long long)least.underruns,
                loadAverage().c_str());
    std::fflush(stdout);
}

// The per-frame capture alone: two wave reads and two spectra after each 1/60 s mixed.
// The mean says what it costs over a minute; the median, what one frame costs when
// nothing else interrupts it.
void captureCost(const std::string& path) {
    double leastMean = 1e9;
    double leastMedian = 1e9;
    for (int run = 0; run < runs; ++run) {
        SoundSystem sound(OutputType::Manual);
        sound.init();
        sound.playFileAsync(path);
        waitForLoad(sound);
        SpectrumData& data = *sound.spectrum;
        std::vector<double> times;
        const int frames = 1800;
        for (int i = 0; i < frames; ++i) {
            sound.system->mixManual(frameSamples, nullptr);
            auto begin = std::chrono::steady_clock::now();
            sound.system->getWaveData(data.waveLeft, SpectrumData::waveSize, 0);
            sound.system->getWaveData(data.waveRight, SpectrumData::waveSize, 1);
            sound.system->getSpectrum(data.spectrumLeft, SpectrumData::spectrumSize, 0, FftWindow::Triangle);
            sound.system->getSpectrum(data.spectrumRight, SpectrumData::spectrumSize, 1, FftWindow::Triangle);
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        }
        double sum = 0.0;
        for (double t : times)
            sum += t;
        std::sort(times.begin(), times.end());
        leastMean = std::min(leastMean, sum / frames);
        leastMedian = std::min(leastMedian, times[frames / 2]);
    }
    std::printf("per-frame capture (2 wave reads, 2 spectra): %.1f us per 1/60 s (median frame %.1f us)\n",
                leastMean * 1e6, leastMedian * 1e6);
}

double median20(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return (times[9] + times[10]) / 2.0;
}

// Medians of 20: the time to a started channel, and how long the first frame's length
// query then takes (a module's length may still be on its way).
std::pair<double, double> startLatencyMs(const std::string& path) {
    SoundSystem sound(OutputType::NoSound);
    sound.init();
    std::vector<double> times;
    std::vector<double> lengthTimes;
    for (int i = 0; i < 20; ++i) {
        sound.stop();
        auto begin = std::chrono::steady_clock::now();
        sound.playFileAsync(path);
        while (sound.loading || !sound.started)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        auto startedAt = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(startedAt - begin).count());
        sound.update(16.0);
        auto queried = std::chrono::steady_clock::now();
        sound.getLengthMs();
        lengthTimes.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - queried).count());
    }
    return {median20(times), median20(lengthTimes)};
}

} // namespace

int main(int argc, char** argv) {
    std::set<std::string> parts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            parts.insert(argv[i]);
    }
    // "render" alone means all four renders; naming a letter (a to d) picks renders.
    bool someRender = parts.count("a") + parts.count("b") + parts.count("c") + parts.count("d") > 0;
    if (someRender)
        parts.insert("render");
    auto wanted = [&](const char* part) {
        if (std::strlen(part) == 1)
            return !someRender || parts.count(part) > 0;
        return parts.empty() || parts.count(part) > 0;
    };

    // The spectrum's transform is timed once up front, as a program running for more than
    // a few seconds has it; otherwise the first renders would use the rule-of-thumb plan.
    SoundLibrary::learnSpectrumTransform();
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

    if (wanted("render")) {
        cpu_set_t all = pinToOneCore();
        std::printf("60 s of output, 48 kHz stereo, one 1/60 s frame at a time with capture and two spectra;\n"
                    "one core, bare and ours alternating, least CPU time of %d runs each\n",
                    runs);
        if (wanted("a")) {
            compare("(a) Ogg Vorbis 44.1 kHz -> 48 kHz", [&] { return bareSampled(ogg, seconds); }, ogg, "");
            compare("    the same, mixing only", [&] { return bareSampled(ogg, seconds); }, ogg, "", false);
        }
        if (wanted("b")) {
            compare("(b) Opus 48 kHz", [&] { return bareSampled(opus, seconds); }, opus, "");
            compare("    the same, mixing only", [&] { return bareSampled(opus, seconds); }, opus, "", false);
        }
        if (wanted("c"))
            compare("(c) XM module, 8 voices", [&] { return bareModule(xm, seconds); }, xm, "");
        // Crossfade at 30 s: (a) plays 31 s (its last second fading), (c) its first 30 s.
        if (wanted("d"))
            compare("(d) crossfade (a) -> (c)", [&] { return bareSampled(ogg, 31.0) + bareModule(xm, 30.0); }, ogg,
                    xm);
        sched_setaffinity(0, sizeof all, &all);
    }
    if (wanted("capture")) {
        cpu_set_t all = pinToOneCore(); // with the decoding thread on the same core, as in the renders
        captureCost(ogg);
        sched_setaffinity(0, sizeof all, &all);
    }

    if (wanted("loading")) {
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

    if (!wanted("latency")) {
        logClose();
        return 0;
    }
    std::string flac = dir.file("music.flac");
    std::string mp3 = dir.file("music.mp3");
    runCommand("flac -s -f -o '" + flac + "' '" + source44 + "'");
    runCommand("lame --quiet -V 2 '" + source44 + "' '" + mp3 + "'");
    std::printf("playFileAsync to a started channel, median of 20:\n");
    const std::pair<const char*, std::string> formats[] = {
        {"wav 44.1 kHz", source44}, {"flac", flac}, {"ogg vorbis", ogg}, {"opus", opus},
        {"mp3", mp3},               {"xm", xm},     {"xm 2.5 MB", bigXm}};
    for (const auto& format : formats) {
        std::pair<double, double> latency = startLatencyMs(format.second);
        std::printf("  %-14s %6.2f ms   (first length query %.2f ms)\n", format.first, latency.first, latency.second);
    }
    logClose();
    return 0;
}
