#pragma once
// Test music: sine files in every sampled format the sound library reads (made with
// libsndfile and the command-line encoders sox, flac, oggenc, opusenc and lame), and
// small measurements of rendered sound (frequency, level, gaps).

#include <string>
#include <vector>

class Sound;
class SoundLibrary;

namespace testing_support {

// Writes seconds of a sine (frequency Hz, peak amplitude) as 16-bit PCM WAV through
// libsndfile; every channel carries the same tone. False when the file cannot be written.
bool writeSineWav(const std::string& path, double seconds, int rate, int channels, double frequency,
                  double amplitude, int bits = 16);

// The encoded kinds makeSineFile produces.
enum class AudioKind { Wav16, Wav24, WavFloat, Aiff, Flac, OggVorbis, Opus, Mp3, Mp3NoHeader, Mp3VbrNoHeader };
const char* audioKindName(AudioKind kind);

// Makes path as the given kind from a sine (stereo, 16-bit source). The encoders pick
// their own rate for Opus (48 kHz). False (with the command's output in *log) on failure.
bool makeSineFile(const std::string& path, AudioKind kind, double seconds, int rate, double frequency,
                  double amplitude, std::string* log = nullptr);
// The same for any interleaved stereo samples at rate.
bool makeAudioFile(const std::string& path, AudioKind kind, const std::vector<float>& stereo, int rate,
                   std::string* log = nullptr);

// A tone that changes pitch every stepSeconds (without a jump in its wave): step k
// plays firstFrequency + k * frequencyStep. A stretch of it says where it came from.
struct ToneSteps {
    double stepSeconds = 1.0;
    double firstFrequency = 400.0;
    double frequencyStep = 100.0;
    double frequencyAt(double seconds) const { return firstFrequency + frequencyStep * int(seconds / stepSeconds); }
};
std::vector<float> toneStepSamples(const ToneSteps& steps, double seconds, int rate, double amplitude);

// One channel (0 or 1) of interleaved stereo.
std::vector<float> channelOf(const std::vector<float>& stereo, int channel);

// Frequency of a steady tone from its rising zero crossings (Hz); 0 with fewer than two.
double toneFrequency(const std::vector<float>& samples, int rate);
// Where in samples a tone of frequency `before` gives way to one of `after`: the middle
// of the first window of 30 ms, looked at every 2 ms from `from` on, whose tone is
// nearer to after. samples.size() when it never does.
size_t toneChange(const std::vector<float>& samples, int rate, double before, double after, size_t from = 0);
// Root mean square and largest magnitude.
double rmsLevel(const std::vector<float>& samples);
double peakLevel(const std::vector<float>& samples);
// Longest run of samples within threshold of 0 between the first and last sample above it.
size_t longestQuietRun(const std::vector<float>& samples, float threshold);
// Index of the first sample whose magnitude exceeds threshold, or samples.size().
size_t firstLoudSample(const std::vector<float>& samples, float threshold);

// Waits (up to 10 s) until the library knows the sound's final length: a module's walk
// through its song ends a moment after it opens, and the length query never waits for
// it. False when it never became known or the sound is not the library's.
bool waitForFinalLength(SoundLibrary* library, Sound* sound);

} // namespace testing_support
