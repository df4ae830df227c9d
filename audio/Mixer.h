#pragma once
// The sound library's mixer: up to maxSoundChannels channels, each playing one stream
// out of its ring, added together in float at the output rate into stereo blocks, which
// it also keeps in the capture. A channel's volume glides across a block instead of
// stepping, and a channel stopped (or whose sound is released) while it is heard fades
// out over 5 ms instead of clicking. Pausing, resuming and seeking fade over 5 ms too.
//
// Threads: the output's thread mixes, in a Pass; every other call comes from the main
// thread or a loader thread. Two locks, each held only briefly by the callers:
// channelLock makes the callers' changes to a channel exclude each other and a channel's
// change of tenant, so that a stale handle never reaches the slot's next tenant; mixLock
// is held for a whole pass, and by the callers only to attach, detach, stop or seek a
// sound.
// The values the pass reads besides (status, volume, pause, position) are atomics.

#include "audio/FrameRing.h"
#include "audio/SoundLibrary.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class Capture;

// Largest block the mixer handles in one pass; longer requests are split. 4096 frames
// is 85 ms at 48 kHz, above any device buffer SDL hands out here.
constexpr size_t mixBlockFrames = 4096;
// A channel stopped, or whose sound is released, while it is heard does not end in one
// sample (a click): its next frames are faded to silence over 5 ms, at most this many.
constexpr size_t maxFadeTailFrames = 512;

struct ChannelSlot {
    std::atomic<uint32_t> status{0};       // generation << 8 | state (see Mixer.cpp)
    std::atomic<float> volume{1.0f};       // written by callers, read by the mixer
    std::atomic<bool> paused{false};       // written by callers; the mixer fades to it
    std::atomic<uint64_t> framesPlayed{0}; // output frames mixed from this channel
    std::atomic<bool> fresh{false};        // mixer takes volume as is, without a ramp
    Sound* sound = nullptr;                // guarded by mixLock
    float appliedVolume = 0.0f;            // mixer only: gain reached at the last block's end
    // Guarded by mixLock: how far the pause and seek fades let the channel be heard,
    // 0 (held, silent) to 1. A pause fades it to 0 over 5 ms and the stream stops
    // there; a resume, or the first frames after a seek, fade it back to 1.
    float pauseGain = 1.0f;
    // The fade that follows a stop, faded already and added to the mix after the
    // channel's own frames, whoever holds the slot by then. Guarded by mixLock.
    float tail[maxFadeTailFrames * 2] = {};
    size_t tailFrames = 0;
    size_t tailPlayed = 0;
};

class Mixer {
public:
    explicit Mixer(Capture& capture);
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    int channelCount = maxSoundChannels; // set once before any output runs: channels in use
    int rate = 48000;                    // Hz; set once before any output runs: for the 5 ms fade

    // Starts sound on channel index (-1: any free one), paused or not. A stream has one
    // read position: it leaves any other channel it was on. Returns a SoundResult code.
    int play(int index, Sound* sound, bool paused, Channel* channel);
    void detach(Sound* sound); // a sound about to go: its channels stop, fading if heard
    int stop(Channel channel);
    int setVolume(Channel channel, float volume); // clamped to 0..1
    int setPaused(Channel channel, bool paused); // fades out (in) over 5 ms
    // Plays the channel on from output frame `frame` of its stream: the old place fades
    // out over 5 ms, the new one fades in once the stream's decoder has moved there. The
    // position reads `frame` at once.
    int setPosition(Channel channel, uint64_t frame);
    int isPlaying(Channel channel, bool* playing) const;
    int framesPlayed(Channel channel, uint64_t* frames) const;
    uint64_t underrunCount() const { return underruns.load(); }
    // Passes an output has finished since the mixer was made: a caller that stopped its
    // channels waits for the next one to know their fade tails were mixed.
    uint64_t passCount() const { return passes.load(); }

    // One pass of an output over the mixer: holds mixLock while it lives, so no channel
    // starts, stops or changes its sound meanwhile.
    class Pass {
    public:
        explicit Pass(Mixer& mixer) : mixer(mixer), guard(mixer.mixLock) {}
        ~Pass() { mixer.passes.fetch_add(1); } // counted while mixLock is still held
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        // Mixes frames (at most mixBlockFrames) into stereo and keeps them in the capture.
        void mix(float* stereo, size_t frames);
        // Waits until every playing stream has frames decoded ahead (or refill, when it
        // has to wait at all), has decoded all it will, or the deadline has passed.
        void waitForStreams(size_t frames, size_t refill, std::chrono::steady_clock::time_point deadline);
        float* scratch() { return mixer.scratch.data(); } // mixBlockFrames stereo frames

    private:
        Mixer& mixer;
        std::lock_guard<std::mutex> guard;
    };

private:
    void mix(float* out, size_t frames);  // caller holds mixLock
    void mixTails(float* out, size_t frames); // caller holds mixLock
    // A channel on its way into or out of a pause (or in after a seek), added to out;
    // returns the stream frames it took. Caller holds mixLock.
    size_t mixPauseFade(ChannelSlot& slot, float* out, const FrameRing::Runs& runs, float target, bool paused);
    size_t pauseFadeFrames() const; // 5 ms
    // Before a heard channel stops: its next frames, faded out, become the slot's tail.
    // Caller holds mixLock.
    void keepFadeTail(ChannelSlot& slot);
    void stopHeld(ChannelSlot& slot);     // caller holds mixLock
    int freeSlot();                       // caller holds channelLock; -1 when every one plays
    ChannelSlot* slotFor(Channel channel); // null for a stale or unknown handle
    const ChannelSlot* slotFor(Channel channel) const;

    Capture& capture;                     // not owned: where every mixed block goes
    std::mutex channelLock;               // guards nextSlot and every slot's tenant as the callers see it
    std::mutex mixLock;                   // guards a pass, each slot's sound and tail, and scratch
    ChannelSlot slots[maxSoundChannels];
    int nextSlot = 0;                     // channelLock: where the search for a free channel starts
    std::atomic<uint64_t> underruns{0};   // times a playing stream had too little decoded
    std::atomic<uint64_t> passes{0};      // passes finished
    std::vector<float> scratch;           // mixLock: one block of output
};
