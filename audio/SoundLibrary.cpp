// The sound library's call table: checks each call's arguments and state, and hands it
// to the room that does the work (see SoundLibrary.h).

#include "audio/SoundLibrary.h"

#include "audio/Capture.h"
#include "audio/Mixer.h"
#include "audio/Output.h"
#include "audio/Sound.h"
#include "audio/SoundResult.h"
#include "audio/Spectrum.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {
// Frames a stream decodes before its channel starts: 85 ms at 48 kHz, so the first
// device buffers never meet an empty ring. Waited for on the loader's thread.
constexpr size_t prerollFrames = 4096;
// Added to steady_clock::now() to make the deadline that playSound hands to waitForFrames along
// with prerollFrames.
constexpr std::chrono::milliseconds prerollWait(100);
} // namespace

// All of a library's state. It is built by the private constructor and destroyed when release()
// deletes the library. Capture is declared before the mixer and spectrum because both are built
// from it, and members are destroyed in reverse order of declaration.
struct SoundLibrary::Parts {
    // Start-up settings: written before init, only read after it.
    OutputType outputType = OutputType::Device;
    // Set only at the end of a successful init(). It gates the start-up setters
    // (AlreadyInitialised) and the calls that need a running output (NotInitialised).
    bool initialised = false;
    int speakerMode = SpeakerMode::Stereo;
    unsigned deviceFrames = 1024;        // device buffer: 21 ms at 48 kHz
    int rate = 48000;
    int format = SampleFormat::Pcm16;
    int maxInputChannels = 6;
    int resampler = ResamplerKind::Linear;
    // Cached by getNumDrivers. setOutput drops the cache so that the next query probes again.
    int driverCount = -1;                // -1 until probed
    bool deviceAudioStarted = false;     // this library brought SDL's audio up (countDeviceDrivers)

    // Destroyed in the reverse order: the spectrum before the capture it reads.
    Capture capture;
    Mixer mixer{capture};
    Spectrum spectrum{capture};
    Output output;                       // started by init, stopped by release

    // Guards sounds. Held across a channel's start and a sound's release, so that a
    // channel never starts on a sound that is going away.
    std::mutex soundsLock;
    std::vector<Sound*> sounds;          // every sound created and not released yet; owned

    // A null sound answers false. The answer can be stale as soon as the lock drops, which is why
    // playSound checks again under the lock before starting a channel.
    bool holds(Sound* sound) {
        std::lock_guard<std::mutex> guard(soundsLock);
        return sound && std::find(sounds.begin(), sounds.end(), sound) != sounds.end();
    }
};

// Private: create() is the only way to get a library, and release() is the only way to end one.
SoundLibrary::SoundLibrary() : parts(new Parts()) {}

SoundLibrary::~SoundLibrary() = default;

// An AutoDetect output is resolved here from the environment. The match is exact and
// case-sensitive: "manual" gives Manual, "nosound" gives NoSound, and an unset variable or any
// other text gives Device.
int SoundLibrary::create(SoundLibrary** library, OutputType output) {
    if (!library)
        return SoundResult::InvalidParameter;
    if (output == OutputType::AutoDetect) {
        const char* wanted = std::getenv("MUSICDISK_SOUND_OUTPUT");
        std::string name = wanted ? wanted : "";
        output = name == "manual" ? OutputType::Manual
                 : name == "nosound" ? OutputType::NoSound
                 : OutputType::Device;
    }
    *library = new SoundLibrary();
    (*library)->parts->outputType = output;
    return SoundResult::Ok;
}

void SoundLibrary::learnSpectrumTransform() { Spectrum::learnTransform(); }

// The probe runs only once per output choice. countDeviceDrivers records whether it brought SDL
// audio up, so init's fallback and release() can shut it down again.
int SoundLibrary::getNumDrivers(int* count) {
    if (!count)
        return SoundResult::InvalidParameter;
    Parts& p = *parts;
    if (p.driverCount < 0) {
        if (p.outputType != OutputType::Device)
            p.driverCount = 1; // the no-sound and manual outputs are drivers of their own
        else
            p.driverCount = countDeviceDrivers(&p.deviceAudioStarted);
    }
    *count = p.driverCount;
    return SoundResult::Ok;
}

int SoundLibrary::getVersion(unsigned* version) {
    if (!version)
        return SoundResult::InvalidParameter;
    *version = soundLibraryVersion;
    return SoundResult::Ok;
}

// Unlike create(), AutoDetect here means Device without reading the environment. The cache is
// dropped when a device probe found nothing or the output is not Device. For example, SoundSystem
// calls setOutput(NoSound) after a count of 0, and the next getNumDrivers then answers 1.
int SoundLibrary::setOutput(OutputType output) {
    if (parts->initialised)
        return SoundResult::AlreadyInitialised;
    if (output == OutputType::AutoDetect)
        output = OutputType::Device;
    parts->outputType = output;
    if (parts->driverCount == 0 || output != OutputType::Device)
        parts->driverCount = -1; // probe again for the new output
    return SoundResult::Ok;
}

// The driver number is checked against a count that this call probes itself if needed. caps is
// always 0, so DriverCaps::HardwareEmulated is never reported. Every output pointer is optional.
int SoundLibrary::getDriverCaps(int driver, unsigned* caps, int* minFrequency, int* maxFrequency,
                                int* speakerMode) {
    int count = 0;
    getNumDrivers(&count);
    if (driver < 0 || driver >= count)
        return SoundResult::NoSuchDriver;
    // A plain stereo software driver: no hardware, any rate SDL can convert to.
    if (caps)
        *caps = 0;
    if (minFrequency)
        *minFrequency = 8000;
    if (maxFrequency)
        *maxFrequency = 192000;
    if (speakerMode)
        *speakerMode = SpeakerMode::Stereo;
    return SoundResult::Ok;
}

// Any value in range is stored. The stereo-only limit is enforced later by init(), which answers
// OutputBufferFailed.
int SoundLibrary::setSpeakerMode(int mode) {
    if (parts->initialised)
        return SoundResult::AlreadyInitialised;
    if (mode < SpeakerMode::Raw || mode > SpeakerMode::SevenPointOne)
        return SoundResult::InvalidParameter;
    parts->speakerMode = mode;
    return SoundResult::Ok;
}

// length must lie in 64..mixBlockFrames. count is checked to be at least 2 but is not stored.
int SoundLibrary::setDSPBufferSize(unsigned length, int count) {
    if (parts->initialised)
        return SoundResult::AlreadyInitialised;
    if (length < 64 || length > mixBlockFrames || count < 2)
        return SoundResult::InvalidParameter;
    parts->deviceFrames = length; // the count has no meaning for SDL's single buffer
    return SoundResult::Ok;
}

// snprintf truncates the name to nameLength - 1 characters and always terminates it.
int SoundLibrary::getDriverInfo(int driver, char* name, int nameLength) {
    int count = 0;
    getNumDrivers(&count);
    if (driver < 0 || driver >= count)
        return SoundResult::NoSuchDriver;
    if (!name || nameLength <= 0)
        return SoundResult::InvalidParameter;
    if (parts->outputType == OutputType::Manual)
        std::snprintf(name, static_cast<size_t>(nameLength), "%s", "Manual output");
    else if (parts->outputType == OutputType::NoSound)
        std::snprintf(name, static_cast<size_t>(nameLength), "%s", "No sound output");
    else
        deviceDriverName(name, nameLength);
    return SoundResult::Ok;
}

// outputChannels must be 0 or 2 but is not stored: getSoftwareFormat always reports 2.
int SoundLibrary::setSoftwareFormat(int rate, int format, int outputChannels, int maxInputChannels,
                                    int resampler) {
    if (parts->initialised)
        return SoundResult::AlreadyInitialised;
    if (rate < 8000 || rate > 192000 || format < SampleFormat::Pcm8 || format > SampleFormat::PcmFloat ||
        (outputChannels != 0 && outputChannels != 2) || maxInputChannels < 0 ||
        resampler < ResamplerKind::NoInterpolation || resampler > ResamplerKind::Spline)
        return SoundResult::InvalidParameter;
    parts->rate = rate;
    parts->format = format;
    parts->maxInputChannels = maxInputChannels;
    parts->resampler = resampler;
    return SoundResult::Ok;
}

// flags and extraDriverData are ignored. The mixer takes its channel count and rate before any
// output starts. If the device has no drivers or will not start, the library quits SDL audio and
// switches its outputType to NoSound for good, which is how callers can see that the fallback
// happened. initialised is set last, so a failed init() can be called again.
int SoundLibrary::init(int maxChannels, unsigned, void*) {
    Parts& p = *parts;
    if (p.initialised)
        return SoundResult::AlreadyInitialised;
    if (maxChannels < 1 || maxChannels > maxSoundChannels)
        return SoundResult::InvalidParameter;
    if (p.speakerMode != SpeakerMode::Stereo)
        return SoundResult::OutputBufferFailed; // only a stereo output buffer can be made
    p.mixer.channelCount = maxChannels;
    p.mixer.rate = p.rate;
    const OutputFormat format{p.rate, p.deviceFrames};
    if (p.outputType == OutputType::Device) {
        int count = 0;
        getNumDrivers(&count);
        if (count == 0 || !startDeviceOutput(p.output, p.mixer, format)) {
            quitDeviceAudio(&p.deviceAudioStarted);
            p.outputType = OutputType::NoSound;
        }
    }
    if (p.outputType == OutputType::NoSound && !startSilentOutput(p.output, p.mixer, format))
        return SoundResult::ThreadFailed;
    if (p.outputType == OutputType::Manual)
        startManualOutput(p.output, p.mixer, format);
    p.spectrum.start();
    p.initialised = true;
    return SoundResult::Ok;
}

int SoundLibrary::getSoftwareFormat(int* rate, int* format, int* outputChannels, int* maxInputChannels,
                                    int* resampler, int* bits) {
    const Parts& p = *parts;
    if (rate)
        *rate = p.rate;
    if (format)
        *format = p.format;
    if (outputChannels)
        *outputChannels = 2;
    if (maxInputChannels)
        *maxInputChannels = p.maxInputChannels;
    if (resampler)
        *resampler = p.resampler;
    if (bits) {
        // Indexed by the SampleFormat value, which setSoftwareFormat keeps within Pcm8..PcmFloat.
        // For example, the default Pcm16 (2) gives 16 and PcmFloat (5) gives 32.
        static const int bitsOf[] = {0, 8, 16, 24, 32, 32};
        *bits = bitsOf[p.format];
    }
    return SoundResult::Ok;
}

// Only reports whether init() has run.
int SoundLibrary::update() { return parts->initialised ? SoundResult::Ok : SoundResult::NotInitialised; }

// The output is stopped first so the mix callback no longer reads any sound. The list is swapped
// out under the lock and its sounds are deleted outside it. After this call returns, the library
// pointer must not be used again.
int SoundLibrary::release() {
    Parts& p = *parts;
    stopOutput(p.output);
    quitDeviceAudio(&p.deviceAudioStarted);
    std::vector<Sound*> sounds;
    {
        std::lock_guard<std::mutex> guard(p.soundsLock);
        sounds.swap(p.sounds);
    }
    for (Sound* sound : sounds)
        delete sound; // the output has stopped: no mixer reads them any more
    delete this;      // the spectrum joins its planner
    return SoundResult::Ok;
}

// mode is ignored. Each sound decodes at the output rate. A sound joins the list only once it has
// opened, and *sound stays null on any failure.
int SoundLibrary::createSound(const char* path, unsigned, Sound** sound) {
    if (!sound)
        return SoundResult::InvalidParameter;
    *sound = nullptr;
    if (!parts->initialised)
        return SoundResult::NotInitialised;
    // Every mode opens a stream: the whole file is never decoded up front.
    Sound* opened = nullptr;
    int result = Sound::open(path, parts->rate, &opened);
    if (result != SoundResult::Ok)
        return result;
    std::lock_guard<std::mutex> guard(parts->soundsLock);
    parts->sounds.push_back(opened);
    *sound = opened;
    return SoundResult::Ok;
}

// channelIndex -1 lets the mixer pick a free channel. The pre-roll wait runs outside soundsLock so
// that other calls are not blocked for up to prerollWait. The second lookup under the lock keeps a
// channel from starting on a sound that soundRelease removed during the wait.
int SoundLibrary::playSound(int channelIndex, Sound* sound, bool paused, Channel* channel) {
    Parts& p = *parts;
    if (!channel)
        return SoundResult::InvalidParameter;
    *channel = Channel();
    if (!p.initialised)
        return SoundResult::NotInitialised;
    if (channelIndex < -1 || channelIndex >= p.mixer.channelCount)
        return SoundResult::InvalidParameter;
    if (!p.holds(sound))
        return SoundResult::InvalidHandle;
    // Let the stream decode its first buffers before the mixer meets it. The sound
    // cannot go away meanwhile: only its owner (this caller) releases it.
    sound->waitForFrames(prerollFrames, std::chrono::steady_clock::now() + prerollWait);
    std::lock_guard<std::mutex> guard(p.soundsLock);
    if (std::find(p.sounds.begin(), p.sounds.end(), sound) == p.sounds.end())
        return SoundResult::InvalidHandle;
    return p.mixer.play(channelIndex, sound, paused, channel);
}

// channelOffset selects one side of the stereo capture, 0 or 1. count may not exceed the
// captureFrames frames that are kept.
int SoundLibrary::getWaveData(float* values, int count, int channelOffset) {
    if (!values || count <= 0 || count > captureFrames || channelOffset < 0 || channelOffset > 1)
        return SoundResult::InvalidParameter;
    if (!parts->initialised)
        return SoundResult::NotInitialised;
    parts->capture.copyWave(values, size_t(count), channelOffset);
    return SoundResult::Ok;
}

bool SoundLibrary::spectrumTransformMeasured() { return parts->spectrum.measured(); }

// count is limited to captureFrames / 2. Only the rectangle and triangle windows are accepted.
int SoundLibrary::getSpectrum(float* values, int count, int channelOffset, int window) {
    if (!values || count <= 0 || count > captureFrames / 2 || channelOffset < 0 || channelOffset > 1 ||
        (window != FftWindow::Rectangle && window != FftWindow::Triangle))
        return SoundResult::InvalidParameter;
    if (!parts->initialised)
        return SoundResult::NotInitialised;
    parts->spectrum.compute(values, count, channelOffset, window);
    return SoundResult::Ok;
}

// The Pcm conversion multiplies in 64 bits: 300000 ms × 48000 is about 14.4 billion, which is too
// large for 32 bits, and dividing by 1000 gives 14,400,000 frames. An unknown time unit leaves
// *length at 0.
int SoundLibrary::soundGetLength(Sound* sound, unsigned* length, int timeUnit) {
    if (!length)
        return SoundResult::InvalidParameter;
    *length = 0;
    if (!parts->holds(sound))
        return SoundResult::InvalidHandle;
    if (timeUnit == TimeUnit::Ms)
        *length = sound->lengthMs();
    else if (timeUnit == TimeUnit::Pcm)
        *length = unsigned(uint64_t(sound->lengthMs()) * unsigned(parts->rate) / 1000);
    else
        return SoundResult::InvalidParameter;
    return SoundResult::Ok;
}

// *known starts false, so an unknown handle also reads as not known.
int SoundLibrary::soundGetLengthKnown(Sound* sound, bool* known) {
    if (!known)
        return SoundResult::InvalidParameter;
    *known = false;
    if (!parts->holds(sound))
        return SoundResult::InvalidHandle;
    *known = sound->lengthKnown();
    return SoundResult::Ok;
}

// Milliseconds become output frames: 1500 ms at 48000 Hz gives 72000 frames.
int SoundLibrary::soundEndAfter(Sound* sound, unsigned milliseconds) {
    if (!parts->holds(sound))
        return SoundResult::InvalidHandle;
    sound->endAfter(size_t(uint64_t(milliseconds) * unsigned(parts->rate) / 1000));
    return SoundResult::Ok;
}

// The sound is removed from the list and detached from the mixer under the same lock, so no
// channel can start on it afterwards. A null sound, an unknown sound or a second release answers
// InvalidHandle.
int SoundLibrary::soundRelease(Sound* sound) {
    Parts& p = *parts;
    {
        std::lock_guard<std::mutex> guard(p.soundsLock);
        auto found = std::find(p.sounds.begin(), p.sounds.end(), sound);
        if (!sound || found == p.sounds.end())
            return SoundResult::InvalidHandle;
        p.sounds.erase(found);
        p.mixer.detach(sound);
    }
    delete sound; // joins its decoding thread: outside every lock
    return SoundResult::Ok;
}

// *playing starts false, so a stale channel reads as not playing.
int SoundLibrary::channelIsPlaying(Channel channel, bool* playing) {
    if (!playing)
        return SoundResult::InvalidParameter;
    *playing = false;
    return parts->mixer.isPlaying(channel, playing);
}

// Only non-finite volumes are rejected here. Every other value goes to the mixer unchanged.
int SoundLibrary::channelSetVolume(Channel channel, float volume) {
    if (!std::isfinite(volume))
        return SoundResult::InvalidParameter;
    return parts->mixer.setVolume(channel, volume);
}

int SoundLibrary::channelSetPaused(Channel channel, bool paused) { return parts->mixer.setPaused(channel, paused); }

int SoundLibrary::channelStop(Channel channel) { return parts->mixer.stop(channel); }

// Frames become milliseconds with truncation: 96000 frames at 48000 Hz gives 2000 ms. An unknown
// time unit leaves *position at 0.
int SoundLibrary::channelGetPosition(Channel channel, unsigned* position, int timeUnit) {
    if (!position)
        return SoundResult::InvalidParameter;
    *position = 0;
    uint64_t frames = 0;
    int result = parts->mixer.framesPlayed(channel, &frames);
    if (result != SoundResult::Ok)
        return result;
    if (timeUnit == TimeUnit::Ms)
        *position = unsigned(frames * 1000 / uint64_t(parts->rate));
    else if (timeUnit == TimeUnit::Pcm)
        *position = unsigned(frames);
    else
        return SoundResult::InvalidParameter;
    return SoundResult::Ok;
}

// A millisecond position becomes a frame at the output rate, in 64 bits: 2500 ms at 48000 Hz gives
// frame 120000. An unknown time unit is rejected before the mixer is touched.
int SoundLibrary::channelSetPosition(Channel channel, unsigned position, int timeUnit) {
    uint64_t frame = 0;
    if (timeUnit == TimeUnit::Ms)
        frame = uint64_t(position) * unsigned(parts->rate) / 1000;
    else if (timeUnit == TimeUnit::Pcm)
        frame = position;
    else
        return SoundResult::InvalidParameter;
    return parts->mixer.setPosition(channel, frame);
}

// Allowed only when the started output provides a mix function. Otherwise it answers WrongOutput.
int SoundLibrary::mixManual(int frames, float* stereo) {
    if (!parts->initialised)
        return SoundResult::NotInitialised;
    if (!parts->output.mix)
        return SoundResult::WrongOutput;
    return parts->output.mix(parts->output, frames, stereo);
}

OutputType SoundLibrary::outputType() const { return parts->outputType; }

int SoundLibrary::outputRate() const { return parts->rate; }

uint64_t SoundLibrary::underrunCount() const { return parts->mixer.underrunCount(); }

// Counts the sounds created and not yet released, read under the lock.
int SoundLibrary::openSoundCount() const {
    std::lock_guard<std::mutex> guard(parts->soundsLock);
    return int(parts->sounds.size());
}
