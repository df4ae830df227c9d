#include "audio/SoundSystem.h"

#include "audio/SoundResult.h"
#include "engine/HtmlLog.h"
#include "engine/Platform.h"

#include <SDL/SDL_mutex.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <cstring>

SDL_semaphore* SoundSystem::loaderLock = nullptr;

namespace {
// A fading track decodes this far past the end its fade is due at: the fade follows the
// frame clock, which may fall behind the output's by a slow frame or two.
constexpr unsigned fadeOutLeadMs = 500;
constexpr int channelCount = 100;      // channels the library mixes at most
constexpr unsigned dspBufferLength = 1024; // emulated drivers: 1024 frames x 10 buffers
constexpr int dspBufferCount = 10;
constexpr int sigmaTelRate = 48000;    // SigmaTel chips play 44.1 kHz badly: ask for 48 kHz float
} // namespace

SoundSystem::SoundSystem(OutputType output) : requestedOutput(output), loader(&SoundSystem::loadHook, this) {
    if (!loaderLock)
        loaderLock = SDL_CreateSemaphore(1);
    spectrum = new SpectrumData();
}

SoundSystem::~SoundSystem() {
    if (ready) {
        std::lock_guard<std::mutex> guard(deckLock);
        system->channelStop(deckA->channel);
        system->channelStop(deckB->channel);
    }
    // Every loader ends on its own; waiting for each one here means none of them can
    // touch the library, the decks or loaderLock after they are gone.
    loader.joinFinished(true);
    loaderThread = nullptr;
    if (loaderLock)
        SDL_SemWait(loaderLock);
    if (system) {
        // Also when start-up failed half-way: the library holds an output and threads.
        system->release(); // frees every sound
        system = nullptr;
    }
    ready = false;
    delete spectrum;
    spectrum = nullptr;
    delete deckA;
    delete deckB;
    deckA = deckB = current = nullptr;
    if (loaderLock) {
        SDL_DestroySemaphore(loaderLock);
        loaderLock = nullptr;
    }
    pendingPath.clear();
}

bool SoundSystem::checkResult(int result) {
    if (result == SoundResult::Ok)
        return false;
    logFormatted("FMOD Error: (%d) %s\n", result, errorString(result));
    errorFlag = true;
    return true;
}

const char* SoundSystem::errorString(int result) { return soundResultText(result); }

bool SoundSystem::init() {
    if (ready)
        return true;
    lastResult = SoundLibrary::create(&system, requestedOutput);
    checkResult(lastResult);
    // A library that could not be created answers every later step with an error.
    auto call = [this](auto step) { return system ? step() : int(SoundResult::InvalidHandle); };

    // Whether a sound device was asked for: if none opens, the log says why nothing is heard.
    const bool deviceWanted = system && system->outputType() == OutputType::Device;
    lastResult = call([&] { return system->getNumDrivers(&numDrivers); });
    checkResult(lastResult);
    lastResult = call([&] { return system->getVersion(&version); });
    checkResult(lastResult);
    if (version < requiredSoundLibraryVersion) {
        std::snprintf(messageBuffer, sizeof messageBuffer,
                      "Error!  You are using an old version of FMOD %08x.  This program requires %08x\n", version,
                      requiredSoundLibraryVersion);
        logEntry(messageBuffer, LogLevel::Error);
        errorFlag = true;
    } else {
        if (numDrivers == 0) {
            lastResult = call([&] { return system->setOutput(OutputType::NoSound); });
            checkResult(lastResult);
        } else {
            lastResult = call([&] { return system->getDriverCaps(0, &caps, nullptr, nullptr, &speakerMode); });
            checkResult(lastResult);
            lastResult = call([&] { return system->setSpeakerMode(speakerMode); });
            checkResult(lastResult);
            if (caps & DriverCaps::HardwareEmulated) {
                lastResult = call([&] { return system->setDSPBufferSize(dspBufferLength, dspBufferCount); });
                checkResult(lastResult);
            }
            lastResult = call([&] { return system->getDriverInfo(0, driverName, sizeof driverName); });
            checkResult(lastResult);
            driverName[sizeof driverName - 1] = '\0';
            if (std::strstr(driverName, "SigmaTel")) {
                lastResult = call([&] {
                    return system->setSoftwareFormat(sigmaTelRate, SampleFormat::PcmFloat, 0, 0,
                                                     ResamplerKind::Linear);
                });
                checkResult(lastResult);
            }
        }
        lastResult = call([&] { return system->init(channelCount, 0, nullptr); });
        if (lastResult == SoundResult::OutputBufferFailed) {
            // The speaker mode the driver reports cannot be opened: plain stereo can.
            checkResult(call([&] { return system->setSpeakerMode(SpeakerMode::Stereo); }));
            lastResult = call([&] { return system->init(channelCount, 0, nullptr); });
        }
        checkResult(lastResult);
    }
    if (!errorFlag)
        ready = true;
    if (ready) {
        system->getSoftwareFormat(&sampleRate, &format, &outputChannels, &maxInputChannels, &resampler, &bits);
        std::snprintf(messageBuffer, sizeof messageBuffer, "FMOD v%x Initilized. (%d hz, %d, %d bit)",
                      requiredSoundLibraryVersion, sampleRate, format, bits);
        logEntry(messageBuffer, LogLevel::Application);
        if (deviceWanted && system->outputType() == OutputType::NoSound)
            logEntry("No sound device could be opened: the music plays on a silent output that keeps time.",
                     LogLevel::Message);
        deckA = new SoundDeck();
        deckB = new SoundDeck();
        deckA->other = deckB;
        deckB->other = deckA;
        std::lock_guard<std::mutex> guard(deckLock);
        current = deckA;
    } else {
        logEntry("Failed to init FMOD!", LogLevel::Error);
    }
    return ready;
}

Sound* SoundSystem::loadSound(const char* path) {
    if (!ready || !path)
        return nullptr;
    Sound* sound = nullptr;
    if (!fileFolder.empty() && platformOpenInside(fileFolder, path, nullptr) == InsidePath::Outside) {
        // Never opened, and otherwise reported as a file that does not open, so that the
        // player skips the track as it skips any such track.
        logEntry("'" + std::string(path) + "' leads outside the disk folder and is not opened.", LogLevel::Error);
        lastResult = SoundResult::FileNotFound;
    } else {
        lastResult = system->createSound(path, streamMode, &sound);
        if (lastResult == SoundResult::Ok) {
            std::snprintf(messageBuffer, sizeof messageBuffer, "'%s' successfully loaded!", path);
            logEntry(messageBuffer, LogLevel::Message);
            return sound;
        }
    }
    logFormatted("Could not open '%s' as music.\n", path);
    checkResult(lastResult);
    return nullptr;
}

Channel SoundSystem::playSound(Sound* sound, bool paused) {
    Channel channel;
    if (!ready)
        return channel;
    lastResult = system->playSound(-1, sound, paused, &channel);
    if (checkResult(lastResult))
        return Channel();
    return channel;
}

void SoundSystem::update(double dt) {
    if (!ready)
        return;
    {
        std::lock_guard<std::mutex> guard(deckLock);
        bool channelPlaying = false;
        system->channelIsPlaying(current->channel, &channelPlaying);
        playing = channelPlaying;
        system->update();
        for (SoundDeck* deck : {deckA, deckB}) {
            // A paused track's fade waits for it (its volume still follows the user's).
            if (deck->fadingOut && !deck->held) {
                deck->fadeLevel = static_cast<float>(deck->fadeLevel - dt / (deck->fadeTime * 5.0));
                if (deck->fadeLevel <= 0.0f) {
                    deck->fadeLevel = 0.0f;
                    system->channelStop(deck->channel);
                    deck->fadingOut = false;
                }
            }
            if (deck->fadingIn && !deck->held) {
                deck->fadeLevel = static_cast<float>(deck->fadeLevel + dt / deck->fadeTime);
                if (deck->fadeLevel >= 1.0f) {
                    deck->fadeLevel = 1.0f;
                    deck->fadingIn = false;
                }
            }
            system->channelSetVolume(deck->channel, deck->volume * deck->fadeLevel);
        }
    }
    spectrum->valid = false;
    if (playing && spectrumWanted) {
        system->getWaveData(spectrum->waveLeft, SpectrumData::waveSize, 0);
        system->getWaveData(spectrum->waveRight, SpectrumData::waveSize, 1);
        system->getSpectrum(spectrum->spectrumLeft, SpectrumData::spectrumSize, 0, FftWindow::Triangle);
        system->getSpectrum(spectrum->spectrumRight, SpectrumData::spectrumSize, 1, FftWindow::Triangle);
        spectrum->valid = true;
    }
}

void SoundSystem::captureSpectrum(bool wanted) { spectrumWanted = wanted; }

void SoundSystem::stop() {
    if (!ready)
        return;
    started = false;
    playing = false;
    std::lock_guard<std::mutex> guard(deckLock);
    paused = false;
    for (SoundDeck* deck : {deckA, deckB}) {
        system->channelStop(deck->channel);
        deck->fadingOut = false;
        deck->fadingIn = false;
        deck->held = false;
    }
    current = deckA;
    stoppedRequest = latestRequest; // a track still loading is not started after the stop
}

void SoundSystem::pause() {
    if (!ready)
        return;
    std::lock_guard<std::mutex> guard(deckLock);
    paused = true;
    SoundDeck* outgoing = current->other;
    if (outgoing->fadingOut) {
        // The crossfade's outgoing side ends now (its channel fades out over 5 ms)
        // rather than coming back with the resume.
        system->channelStop(outgoing->channel);
        outgoing->fadingOut = false;
        outgoing->fadeLevel = 0.0f;
    }
    system->channelSetPaused(current->channel, true);
    current->held = true;
}

void SoundSystem::resume() {
    if (!ready)
        return;
    std::lock_guard<std::mutex> guard(deckLock);
    if (!paused)
        return; // a new track was asked for since the pause: the held one stays held
    paused = false;
    system->channelSetPaused(current->channel, false);
    current->held = false;
}

bool SoundSystem::seekTo(int64_t positionMs) {
    if (!ready)
        return false;
    std::lock_guard<std::mutex> guard(deckLock);
    bool channelPlaying = false;
    system->channelIsPlaying(current->channel, &channelPlaying);
    if (!current->sound || !channelPlaying)
        return false;
    unsigned length = 0;
    system->soundGetLength(current->sound, &length, TimeUnit::Ms);
    const int64_t target = std::max<int64_t>(positionMs, 0);
    if (length > 0 && target >= int64_t(length)) {
        // Played to the end, in effect: the player moves on as if it had got there.
        system->channelStop(current->channel);
        current->held = false;
        paused = false;
    } else {
        // A length not known yet (a module's walk) cannot stop a seek past the end:
        // the stream then ends by itself.
        const unsigned at = unsigned(std::min<int64_t>(target, std::numeric_limits<unsigned>::max()));
        lastResult = system->channelSetPosition(current->channel, at, TimeUnit::Ms);
        if (checkResult(lastResult))
            return false;
    }
    ++seeks;
    return true;
}

unsigned SoundSystem::getPositionMs() {
    if (!ready || !playing)
        return 0;
    std::lock_guard<std::mutex> guard(deckLock);
    unsigned position = 0;
    system->channelGetPosition(current->channel, &position, TimeUnit::Ms);
    return position;
}

unsigned SoundSystem::getLengthMs() {
    if (!ready || !playing)
        return 0;
    std::lock_guard<std::mutex> guard(deckLock);
    unsigned length = 0;
    if (current->sound)
        system->soundGetLength(current->sound, &length, TimeUnit::Ms);
    return length;
}

float SoundSystem::getProgress() {
    if (!ready || !playing)
        return 0.0f;
    std::lock_guard<std::mutex> guard(deckLock); // position and length of the same track
    unsigned position = 0;
    unsigned length = 0;
    system->channelGetPosition(current->channel, &position, TimeUnit::Ms);
    if (current->sound)
        system->soundGetLength(current->sound, &length, TimeUnit::Ms);
    if (length == 0)
        return 0.0f;
    return static_cast<float>(position) / static_cast<float>(length);
}

float SoundSystem::getVolume() {
    if (!ready)
        return 0.0f;
    std::lock_guard<std::mutex> guard(deckLock);
    return (deckA->volume + deckB->volume) * 0.5f;
}

void SoundSystem::setVolume(float volume) {
    if (!ready)
        return;
    std::lock_guard<std::mutex> guard(deckLock);
    // Heard from the next pass on, not only after the next frame's update: the exit
    // fade's last step comes on the frame that quits, and no update follows it.
    for (SoundDeck* deck : {deckA, deckB}) {
        deck->volume = volume;
        system->channelSetVolume(deck->channel, deck->volume * deck->fadeLevel);
    }
}

// Each play request opens its file on a loader thread of its own, so the main thread
// never waits for a file, then crossfades to it. Loaders queue on loaderLock and run one
// at a time; deckLock is taken only for the swap itself.

void SoundSystem::playFileAsync(const std::string& path) {
    loader.joinFinished(false);
    loaderThread = loader.newestThread();
    pendingPath = path;
    const uint64_t sequence = ++requestCount;
    {
        std::lock_guard<std::mutex> guard(deckLock);
        latestRequest = sequence;
        loading = true;
        paused = false; // the new track starts playing; a held one waits for the swap
    }
    if (!loader.start(path, sequence)) {
        logFormatted("Could not start a thread to load '%s'.\n", path.c_str());
        std::lock_guard<std::mutex> guard(deckLock);
        if (latestRequest == sequence)
            loading = false;
        return;
    }
    loaderThread = loader.newestThread();
}

void SoundSystem::loadHook(void* owner, const std::string& path, uint64_t sequence) {
    static_cast<SoundSystem*>(owner)->load(path, sequence);
}

void SoundSystem::load(const std::string& path, uint64_t sequence) {
    SDL_SemWait(loaderLock);
    // A loader that lost the race for the lock to a newer request's loader stands
    // aside, so that the newest request's file is the one left playing.
    bool stopped = false;
    {
        std::lock_guard<std::mutex> guard(deckLock);
        stopped = sequence <= stoppedRequest;
    }
    if (ready && sequence > servedRequest && !stopped) {
        servedRequest = sequence;
        crossfadeTo(path, sequence);
    }
    {
        std::lock_guard<std::mutex> guard(deckLock);
        if (sequence == latestRequest)
            loading = false;
    }
    SDL_SemPost(loaderLock);
}

void SoundSystem::crossfadeTo(const std::string& path, uint64_t sequence) {
    SoundDeck* next = nullptr;
    Sound* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(deckLock);
        next = current->other;
        old = next->sound;
        next->sound = nullptr;
        next->channel = Channel();
    }
    if (old)
        system->soundRelease(old); // also silences it if it was still fading out
    Sound* sound = loadSound(path.c_str());
    // Started paused, so that nothing is heard before the deck's level (0) is set.
    Channel channel = sound ? playSound(sound, true) : Channel();
    Sound* fading = nullptr;
    unsigned fadeLeftMs = 0;
    Sound* unheard = nullptr;
    {
        std::lock_guard<std::mutex> guard(deckLock);
        if (sequence <= stoppedRequest) {
            // Stop was pressed while the file opened: it is not heard (its channel never
            // left its pause) and the decks stay as the stop left them.
            unheard = sound;
        } else {
            SoundDeck* previous = next->other; // current, unless stop() ran meanwhile
            if (previous->held) {
                // A paused track is silent already: it goes at once, not in a fade.
                system->channelStop(previous->channel);
                previous->held = false;
                previous->fadingOut = false;
                previous->fadeLevel = 0.0f;
            } else {
                previous->fadingOut = true;
                fading = previous->sound;
                fadeLeftMs = unsigned(previous->fadeLevel * previous->fadeTime * 5.0f);
            }
            previous->fadingIn = false;
            next->sound = sound;
            next->fadeLevel = 0.0f;
            next->fadingIn = true;
            next->fadingOut = false;
            next->held = paused; // paused while the file opened: it waits, held, for the resume
            if (sound) {
                if (channel.id != 0) {
                    next->channel = channel;
                    system->channelSetVolume(channel, next->volume * next->fadeLevel);
                    if (!paused)
                        system->channelSetPaused(channel, false);
                }
                // Even without a channel (every one busy): the silent deck then reads as
                // a track that has ended, and the player moves on to the next.
                started = true;
            }
            current = next;
        }
    }
    if (unheard)
        system->soundRelease(unheard);
    // The old track is heard only until its fade ends: it need not decode further ahead.
    // Only loaders release sounds, so it cannot go away meanwhile.
    if (fading)
        system->soundEndAfter(fading, fadeLeftMs + fadeOutLeadMs);
}
