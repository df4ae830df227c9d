#pragma once
// The music disk's sound: brings the sound library up, opens each track as a stream on
// one of two decks so that a new track fades in (200 ms) while the old one fades out
// (1000 ms), applies volume and fades once per frame, reports position, length and the
// end of a track, and captures the output's wave form and spectrum for the visualiser.
// Exactly one exists; the lifecycle hooks create and delete it, the player drives it.
//
// Pause holds the current track where it is (a 5 ms fade; the output goes on playing
// silence, so the spectrum falls to rest) and it never counts as ended while held; a
// crossfade under way loses its outgoing track at once. Seeking moves the current
// track: the position reads the new place in the next frame and the new place is heard
// as soon as its stream has decoded it.
//
// Output: the constructor's argument picks the sound library's output (see
// SoundLibrary.h). The default, AutoDetect, honours MUSICDISK_SOUND_OUTPUT and is
// otherwise the SDL audio device, falling back to a silent real-time output when no
// device can be opened. Tests pass OutputType::Manual and drive system->mixManual().
//
// Threads: everything runs on the main thread except the track loaders
// (playFileAsync): one short-lived SDL thread per request (TrackLoader), serialised by
// loaderLock, each opening its file and crossfading to it (load, below). deckLock makes
// the loader's swap of the decks and the per-frame fades exclude each other; it is never
// held across opening, starting or releasing a file. The flags the player polls are
// atomics. Shut-down joins every loader before it releases anything.

#include "audio/SoundDeck.h"
#include "audio/SoundLibrary.h"
#include "audio/SpectrumData.h"
#include "audio/TrackLoader.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct SDL_Thread;
struct SDL_semaphore;

// Version of the sound library the start-up sequence requires.
constexpr unsigned requiredSoundLibraryVersion = 0x00042400;

class SoundSystem {
public:
    explicit SoundSystem(OutputType output = OutputType::AutoDetect);
    ~SoundSystem();
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    bool init();                        // the start-up sequence; returns ready
    Sound* loadSound(const char* path); // opens a stream; none on failure or while not ready
    Channel playSound(Sound* sound, bool paused = false); // none on failure
    void update(double dt);             // per-frame fades, status and capture; dt in ms
    // Whether update captures the wave form and spectrum (it does from the start); off
    // while nobody sees the visualiser. Without it the capture reads as not valid.
    void captureSpectrum(bool wanted);
    void stop();
    unsigned getPositionMs();
    unsigned getLengthMs(); // answers at once: 0 until a module's length is known, a few frames in
    float getProgress();
    float getVolume();
    void setVolume(float volume);
    void playFileAsync(const std::string& path); // the new track starts unpaused
    void pause();           // also while a track loads: it then starts paused
    void resume();
    bool isPaused() const { return paused; }
    // The current track plays on from positionMs: before 0 means 0, at or past its end
    // ends it (playing turns false, as when it plays to its end). A paused track stays
    // paused. False, and nothing happens, when no track plays.
    bool seekTo(int64_t positionMs);
    uint64_t seekCount() const { return seeks; } // seeks made so far; main thread
    bool checkResult(int result); // true when result is an error (logged, errorFlag set)
    static const char* errorString(int result);

    SoundLibrary* system = nullptr;     // owned; released at destruction if ready
    bool ready = false;                 // written by init and the destructor only
    int sampleRate = 0;                 // Hz, read back after start-up
    std::atomic<int> lastResult{0};     // last stored library result; loaders write it too
    unsigned version = 0;
    int numDrivers = 0;
    int speakerMode = 0;
    unsigned caps = 0;                  // DriverCaps bits of driver 0
    char driverName[256] = {};
    int format = 0;                     // SampleFormat, read back after start-up
    int outputChannels = 0;
    int maxInputChannels = 0;
    int resampler = 0;
    int bits = 0;
    char messageBuffer[1024] = {};      // init, then the loader holding loaderLock
    SpectrumData* spectrum = nullptr;   // owned; the visualiser reads it after update
    SoundDeck* deckA = nullptr;         // owned; both exist only while ready
    SoundDeck* deckB = nullptr;
    SoundDeck* current = nullptr;       // deckA or deckB; guarded by deckLock
    std::atomic<bool> playing{false};   // the current deck's channel plays; refreshed by update
    std::atomic<bool> loading{false};   // a request is waiting or loading; cleared by the last loader
    std::atomic<bool> started{false};   // a loader started a channel since the last stop
    std::atomic<bool> errorFlag{false}; // some library call failed since construction; sticky
    std::atomic<bool> paused{false};    // the listener paused; written under deckLock (main thread)
    std::string pendingPath;            // main thread: the latest request's path
    // Set by the owner before init: "" opens paths as given (tests, benchmarks); a folder
    // ("." is the working folder) makes loadSound refuse a path that resolves outside it.
    std::string fileFolder;
    SDL_Thread* loaderThread = nullptr; // the most recent loader; joined by playFileAsync or shut-down

    static SDL_semaphore* loaderLock;   // program-wide, value 1: one loader at a time

    std::mutex deckLock; // guards current and every deck field; held only briefly

private:
    static void loadHook(void* owner, const std::string& path, uint64_t sequence);
    void load(const std::string& path, uint64_t sequence); // a loader's turn, on its thread
    void crossfadeTo(const std::string& path, uint64_t sequence); // holding loaderLock

    OutputType requestedOutput;
    TrackLoader loader;                     // the loader threads; every one joined at shut-down
    uint64_t requestCount = 0;              // main thread
    uint64_t latestRequest = 0;             // guarded by deckLock: sequence of the newest request
    uint64_t servedRequest = 0;             // guarded by loaderLock: newest request a loader handled
    uint64_t stoppedRequest = 0;            // guarded by deckLock: requests up to this one were stopped
    bool spectrumWanted = true;             // main thread: update captures the spectrum
    uint64_t seeks = 0;                     // main thread: seekTo calls that moved a track
};
