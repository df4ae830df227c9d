/*
 * Produces test audio and measures audio that was rendered. WAV kinds are written directly through
 * libsndfile at the bit depth their kind implies. Every other kind is first written as a 16-bit
 * stereo WAV beside the target, then converted by a command-line encoder that also deletes that
 * intermediate file. The measurements work on float samples, usually one channel split from
 * interleaved stereo by channelOf: frequency from rising zero crossings, where one pitch gives way
 * to another, RMS and peak levels, and the longest silent gap inside the loud part.
 */
#include "support/AudioFiles.h"

#include "support/TestSupport.h"

#include "audio/SoundLibrary.h"
#include "audio/SoundResult.h"

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace testing_support {

namespace {

// Any bits value other than 24 or 32 gives 16-bit PCM, and 32 means float samples rather than
// 32-bit integers. libsndfile converts the float samples to that format as it writes.
bool writeWav(const std::string& path, const std::vector<float>& samples, int rate, int channels, int bits) {
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | (bits == 24 ? SF_FORMAT_PCM_24 : bits == 32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    // Integer division drops a trailing partial frame, so 5 samples in stereo write 2 frames. The
    // call succeeds only if every whole frame was written.
    const sf_count_t frames = sf_count_t(samples.size() / size_t(channels));
    sf_count_t written = sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return written == frames;
}

} // namespace

bool writeSineWav(const std::string& path, double seconds, int rate, int channels, double frequency,
                  double amplitude, int bits) {
    // Rounds to the nearest whole frame: 0.5 s at 44100 Hz gives 22050 frames.
    size_t frames = static_cast<size_t>(seconds * rate + 0.5);
    std::vector<float> data(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        float value = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate));
        for (int c = 0; c < channels; ++c)
            data[i * size_t(channels) + size_t(c)] = value;
    }
    return writeWav(path, data, rate, channels, bits);
}

std::vector<float> toneStepSamples(const ToneSteps& steps, double seconds, int rate, double amplitude) {
    size_t frames = static_cast<size_t>(seconds * rate + 0.5);
    std::vector<float> data(frames * 2);
    // Accumulating phase, instead of computing the sine from the time, keeps the wave continuous
    // where ToneSteps switches frequency. The fmod keeps the phase within one turn so precision
    // does not drift over long tones.
    double phase = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        float value = static_cast<float>(amplitude * std::sin(phase));
        data[i * 2] = data[i * 2 + 1] = value;
        phase = std::fmod(phase + 2.0 * M_PI * steps.frequencyAt(double(i) / rate) / rate, 2.0 * M_PI);
    }
    return data;
}

const char* audioKindName(AudioKind kind) {
    switch (kind) {
    case AudioKind::Wav16: return "wav16";
    case AudioKind::Wav24: return "wav24";
    case AudioKind::WavFloat: return "wavfloat";
    case AudioKind::Aiff: return "aiff";
    case AudioKind::Flac: return "flac";
    case AudioKind::OggVorbis: return "ogg";
    case AudioKind::Opus: return "opus";
    case AudioKind::Mp3: return "mp3";
    case AudioKind::Mp3NoHeader: return "mp3-noheader";
    case AudioKind::Mp3VbrNoHeader: return "mp3-vbr-noheader";
    }
    return "?";
}

namespace {

// Runs the encoder for kind on source and, when log is given, stores its combined output and error
// text there. The source WAV is removed whether or not encoding succeeded. WAV kinds have no
// encoder here and return false. Success needs a zero exit status and the output file to exist.
bool encodeWav(const std::string& source, const std::string& path, AudioKind kind, std::string* log) {
    std::string in = "'" + source + "'";
    std::string out = "'" + path + "'";
    std::string command;
    switch (kind) {
    case AudioKind::Aiff: command = "sox " + in + " -t aiff " + out; break;
    case AudioKind::Flac: command = "flac -s -f -o " + out + " " + in; break;
    case AudioKind::OggVorbis: command = "oggenc -Q -o " + out + " " + in; break;
    case AudioKind::Opus: command = "opusenc --quiet " + in + " " + out; break;
    case AudioKind::Mp3: command = "lame --quiet -b 192 " + in + " " + out; break;
    case AudioKind::Mp3NoHeader: command = "lame --quiet -t -b 192 " + in + " " + out; break;
    case AudioKind::Mp3VbrNoHeader: command = "lame --quiet -t -V 2 " + in + " " + out; break;
    default: return false;
    }
    std::string output;
    int status = runCommand(command + " 2>&1", &output);
    std::remove(source.c_str());
    if (log)
        *log = output;
    return status == 0 && fileExists(path);
}

int bitsOf(AudioKind kind) { return kind == AudioKind::Wav24 ? 24 : kind == AudioKind::WavFloat ? 32 : 16; }

bool isWav(AudioKind kind) {
    return kind == AudioKind::Wav16 || kind == AudioKind::Wav24 || kind == AudioKind::WavFloat;
}

} // namespace

bool makeSineFile(const std::string& path, AudioKind kind, double seconds, int rate, double frequency,
                  double amplitude, std::string* log) {
    if (isWav(kind))
        return writeSineWav(path, seconds, rate, 2, frequency, amplitude, bitsOf(kind));
    // Encoded kinds start from a WAV at the default 16-bit depth of writeSineWav, which encodeWav
    // deletes afterwards.
    std::string source = path + ".source.wav";
    if (!writeSineWav(source, seconds, rate, 2, frequency, amplitude))
        return false;
    return encodeWav(source, path, kind, log);
}

bool makeAudioFile(const std::string& path, AudioKind kind, const std::vector<float>& stereo, int rate,
                   std::string* log) {
    if (isWav(kind))
        return writeWav(path, stereo, rate, 2, bitsOf(kind));
    std::string source = path + ".source.wav";
    if (!writeWav(source, stereo, rate, 2, 16))
        return false;
    return encodeWav(source, path, kind, log);
}

// Takes every second sample starting at channel; an odd trailing sample is ignored.
std::vector<float> channelOf(const std::vector<float>& stereo, int channel) {
    std::vector<float> out(stereo.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = stereo[i * 2 + size_t(channel)];
    return out;
}

double toneFrequency(const std::vector<float>& samples, int rate) {
    long first = -1;
    long last = -1;
    long crossings = 0;
    // Counts rising crossings (negative to non-negative) and remembers the first and last.
    // Crossings at 10, 110 and 210 at rate 1000 give (3 - 1) * 1000 / 200 = 10 Hz. Measuring
    // between crossings leaves out the partial cycles at both ends.
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            if (first < 0)
                first = long(i);
            last = long(i);
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return double(crossings - 1) * rate / double(last - first);
}

size_t toneChange(const std::vector<float>& samples, int rate, double before, double after, size_t from) {
    // At 48000 Hz the window is 1440 samples and the stride 96. The first window whose measured
    // frequency is nearer to after than to before is taken as the change, and its middle (start +
    // 720) is returned.
    const size_t window = size_t(rate * 0.03);
    const size_t stride = size_t(rate * 0.002);
    for (size_t start = from; start + window <= samples.size(); start += stride) {
        std::vector<float> part(samples.begin() + long(start), samples.begin() + long(start + window));
        double heard = toneFrequency(part, rate);
        if (std::fabs(heard - after) < std::fabs(heard - before))
            return start + window / 2;
    }
    return samples.size();
}

double rmsLevel(const std::vector<float>& samples) {
    if (samples.empty())
        return 0.0;
    double sum = 0.0;
    for (float s : samples)
        sum += double(s) * s;
    return std::sqrt(sum / double(samples.size()));
}

double peakLevel(const std::vector<float>& samples) {
    double peak = 0.0;
    for (float s : samples)
        peak = std::max(peak, double(std::fabs(s)));
    return peak;
}

size_t longestQuietRun(const std::vector<float>& samples, float threshold) {
    // Quiet samples before the first loud sample and after the last one are not counted. With no
    // loud sample at all, first equals samples.size() and the result is 0.
    size_t first = firstLoudSample(samples, threshold);
    size_t last = first;
    for (size_t i = first; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > threshold)
            last = i;
    size_t longest = 0;
    size_t run = 0;
    // The run restarts at 0 on each loud sample, and longest keeps the largest count seen.
    for (size_t i = first; i < last; ++i) {
        run = std::fabs(samples[i]) <= threshold ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

size_t firstLoudSample(const std::vector<float>& samples, float threshold) {
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > threshold)
            return i;
    return samples.size();
}

bool waitForFinalLength(SoundLibrary* library, Sound* sound) {
    // Polls every millisecond until the length is known, the query stops returning Ok, or 10 s
    // pass. In the last two cases known stays false.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool known = false;
    while (library->soundGetLengthKnown(sound, &known) == SoundResult::Ok && !known && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return known;
}

} // namespace testing_support
