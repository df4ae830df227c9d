#pragma once
// The program's sound engine: opens music files as streams, plays them on up to 100
// channels, mixes them in float at the output rate (48000 Hz stereo unless told
// otherwise) and captures the output for wave data and spectra. The sound system is its
// only user; the calls and their order mirror what a classic PC sound library offers,
// and every call answers a SoundResult code.
//
// This file is the call table; the work is done by the rooms behind it:
//   Sound          one opened file, decoding ahead into its FrameRing (ModuleDecoder,
//                  SampledDecoder, Mp3Scan)
//   Mixer          the channels and the mix
//   Capture        the last output frames, for wave data; Spectrum, their spectra
//   Output         where the mix goes (DeviceOutput, SilentOutput, ManualOutput)
//
// Outputs (OutputType):
//   Device   the SDL 1.2 audio device; SDL_AUDIODRIVER picks SDL's driver, and with
//            SDL_AUDIODRIVER=disk the stream a listener would hear lands in a file.
//            No device to open: the driver count is 0, and init() falls back to NoSound.
//   NoSound  a thread of the library's own mixes at real-time pace and drops the
//            result, so positions, lengths and ends of tracks behave as with a device.
//   Manual   nothing mixes until mixManual() is called: tests and benchmarks advance
//            the output frame by frame and read exactly what was mixed.
// create() takes the wanted output; AutoDetect reads the environment variable
// MUSICDISK_SOUND_OUTPUT ("device", "nosound" or "manual") and otherwise means Device.
//
// Threads: every call may come from the main thread or a loader thread at the same
// time. The audio callback (SDL's thread or the no-sound thread) reads no files,
// decodes nothing, allocates nothing and logs nothing: each Sound decodes ahead on its
// own thread, and a stream that runs dry plays silence and counts an underrun. The only
// locks the callback takes are held elsewhere just long enough to attach, detach or
// seek a sound, or to copy the capture buffer.

#include <cstdint>
#include <memory>

class Sound; // an opened stream; owned by the library until soundRelease() or release()

enum class OutputType : int {
    AutoDetect = 0,
    Device = 1,
    NoSound = 2, // the number the start-up sequence passes when there is no driver
    Manual = 3,
};

namespace SpeakerMode {
enum : int { Raw = 0, Mono = 1, Stereo = 2, Quad = 3, Surround = 4, FivePointOne = 5, SevenPointOne = 6 };
}
namespace SampleFormat {
enum : int { None = 0, Pcm8 = 1, Pcm16 = 2, Pcm24 = 3, Pcm32 = 4, PcmFloat = 5 };
}
namespace ResamplerKind {
enum : int { NoInterpolation = 0, Linear = 1, Cubic = 2, Spline = 3 };
}
namespace TimeUnit {
enum : int { Ms = 1, Pcm = 2 };
}
namespace FftWindow {
enum : int { Rectangle = 0, Triangle = 1 };
}
namespace DriverCaps {
enum : unsigned { HardwareEmulated = 0x2 };
}
constexpr unsigned streamMode = 0x80;         // createSound: open as a stream that plays once
constexpr unsigned soundLibraryVersion = 0x00042500; // at or above what the sound system asks for
constexpr int maxSoundChannels = 100;
constexpr int captureFrames = 4096;           // output frames kept for wave data and spectra

// A playing instance of a sound. Id 0 is "none"; an id whose channel has been reused or
// whose library is gone answers InvalidHandle, so a stale handle is harmless.
struct Channel {
    uint32_t id = 0;
    bool operator==(const Channel& other) const { return id == other.id; }
    bool operator!=(const Channel& other) const { return id != other.id; }
};

class SoundLibrary {
public:
    static int create(SoundLibrary** library, OutputType output = OutputType::AutoDetect);
    // Times the spectrum's transform now, on the caller's thread, instead of a while after
    // the first init(); libraries started afterwards use the better plan from the start.
    static void learnSpectrumTransform();

    // Start-up, in the order the sound system calls them.
    int getNumDrivers(int* count);
    int getVersion(unsigned* version);
    int setOutput(OutputType output);
    int getDriverCaps(int driver, unsigned* caps, int* minFrequency, int* maxFrequency, int* speakerMode);
    int setSpeakerMode(int mode);                   // only stereo output exists; others fail init with 57
    int setDSPBufferSize(unsigned length, int count); // length is the device's buffer in frames
    int getDriverInfo(int driver, char* name, int nameLength);
    int setSoftwareFormat(int rate, int format, int outputChannels, int maxInputChannels, int resampler);
    int init(int maxChannels, unsigned flags, void* extraDriverData);
    int getSoftwareFormat(int* rate, int* format, int* outputChannels, int* maxInputChannels, int* resampler,
                          int* bits);
    int update(); // nothing is deferred to it; kept for the call order
    int release(); // stops the output, frees every sound and the library itself

    int createSound(const char* path, unsigned mode, Sound** sound);
    int playSound(int channelIndex, Sound* sound, bool paused, Channel* channel); // index -1: any free
    int getWaveData(float* values, int count, int channelOffset);                 // count <= captureFrames
    int getSpectrum(float* values, int count, int channelOffset, int window);     // count <= captureFrames / 2
    // Whether the spectra use the timed transform yet (see learnSpectrumTransform).
    bool spectrumTransformMeasured();

    // Answers at once: 0 while the length is not known yet (a module's walk through its
    // song ends a moment after it opens) or not finite.
    int soundGetLength(Sound* sound, unsigned* length, int timeUnit);
    int soundGetLengthKnown(Sound* sound, bool* known); // true once soundGetLength is final
    // The sound is heard for at most milliseconds more of output (a fading track's
    // remaining fade): its stream decodes no further than that, or than it already has,
    // and then ends, instead of decoding ahead for a future it does not have.
    int soundEndAfter(Sound* sound, unsigned milliseconds);
    int soundRelease(Sound* sound); // stops its channels first

    int channelIsPlaying(Channel channel, bool* playing); // false once ended or stopped
    int channelSetVolume(Channel channel, float volume);
    int channelSetPaused(Channel channel, bool paused); // fades out (in) over 5 ms; the output goes on
    int channelStop(Channel channel);
    int channelGetPosition(Channel channel, unsigned* position, int timeUnit);
    // The channel plays on from position: the old place fades out over 5 ms and the new
    // one fades in as soon as the stream has decoded it (a paused channel stays paused).
    // channelGetPosition answers the new position at once. At or past the end, the
    // stream ends as if it had played there.
    int channelSetPosition(Channel channel, unsigned position, int timeUnit);

    // Manual output only: mixes frames of output into stereo (2 * frames floats; may be
    // null). Waits up to a second for any playing stream to have decoded that far, so
    // what a test hears does not depend on thread timing.
    int mixManual(int frames, float* stereo);

    OutputType outputType() const;
    int outputRate() const;
    uint64_t underrunCount() const; // times a playing stream had too little decoded
    int openSoundCount() const;

private:
    struct Parts;
    SoundLibrary();
    ~SoundLibrary();
    std::unique_ptr<Parts> parts;
};
