#include "audio/Mixer.h"

#include "audio/Capture.h"
#include "audio/Sound.h"
#include "audio/SoundResult.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A channel's status word: generation << 8 | state. Changing both at once lets a stale
// handle be told from the slot's new tenant without a lock on the audio thread.
enum ChannelState : uint32_t { Idle = 0, Playing = 1, Ended = 2, Stopped = 3 };
constexpr uint32_t stateMask = 0xff;

uint32_t stateOf(uint32_t status) { return status & stateMask; }
uint32_t generationOf(uint32_t status) { return status >> 8; }

// One channel's run of frames added into the mix, its gain moving by step a frame from
// base + step: fixed length and unaliased, so the compiler vectorises it.
constexpr size_t mixRunFrames = 256;
struct RampSteps {
    float steps[mixRunFrames * 2]; // frame number + 1 for each sample of a run
    RampSteps() {
        for (size_t i = 0; i < mixRunFrames * 2; ++i)
            steps[i] = float(i / 2 + 1);
    }
};
const RampSteps rampSteps;

void addRun(float* __restrict out, const float* __restrict in, float base, float step) {
    for (size_t i = 0; i < mixRunFrames * 2; ++i)
        out[i] += in[i] * (base + step * rampSteps.steps[i]);
}

void setRun(float* __restrict out, const float* __restrict in, float base, float step) {
    for (size_t i = 0; i < mixRunFrames * 2; ++i)
        out[i] = in[i] * (base + step * rampSteps.steps[i]);
}

// count frames of one channel into the mix, the gain moving by step a frame from
// base + step; the first channel of a block writes it (add false), the others add.
void mixFrames(float* out, const float* in, size_t count, float base, float step, bool add) {
    size_t f = 0;
    for (; f + mixRunFrames <= count; f += mixRunFrames) {
        if (add)
            addRun(out + f * 2, in + f * 2, base + step * float(f), step);
        else
            setRun(out + f * 2, in + f * 2, base + step * float(f), step);
    }
    for (; f < count; ++f) {
        float frameGain = base + step * float(f + 1);
        float left = in[f * 2] * frameGain;
        float right = in[f * 2 + 1] * frameGain;
        out[f * 2] = add ? out[f * 2] + left : left;
        out[f * 2 + 1] = add ? out[f * 2 + 1] + right : right;
    }
}

// count frames of runs from frame `from` on.
Sound::FrameRuns sliceRuns(const Sound::FrameRuns& runs, size_t from, size_t count) {
    Sound::FrameRuns slice;
    slice.second = runs.second;
    if (from < runs.firstFrames) {
        slice.first = runs.first + from * 2;
        slice.firstFrames = std::min(count, runs.firstFrames - from);
        slice.secondFrames = count - slice.firstFrames;
    } else {
        slice.first = runs.second + (from - runs.firstFrames) * 2;
        slice.firstFrames = count;
    }
    return slice;
}

// Both runs of a stream's frames into the mix, gliding from gain by step a frame.
void mixRuns(float* out, const Sound::FrameRuns& runs, float gain, float step, bool add) {
    mixFrames(out, runs.first, runs.firstFrames, gain, step, add);
    mixFrames(out + runs.firstFrames * 2, runs.second, runs.secondFrames, gain + step * float(runs.firstFrames), step,
              add);
}

} // namespace

Mixer::Mixer(Capture& capture) : capture(capture), scratch(mixBlockFrames * 2, 0.0f) {}

void Mixer::Pass::mix(float* stereo, size_t frames) { mixer.mix(stereo, frames); }

void Mixer::Pass::waitForStreams(size_t frames, size_t refill, std::chrono::steady_clock::time_point deadline) {
    for (int i = 0; i < mixer.channelCount; ++i) {
        ChannelSlot& slot = mixer.slots[i];
        if (stateOf(slot.status.load()) != Playing || !slot.sound)
            continue;
        if (!slot.sound->decoderDone() && slot.sound->availableFrames() < frames)
            slot.sound->waitForFrames(std::max(frames, refill), deadline);
    }
}

void Mixer::mix(float* out, size_t frames) {
    bool written = false; // the first channel mixed writes the block, the others add to it
    for (int i = 0; i < channelCount; ++i) {
        ChannelSlot& slot = slots[i];
        uint32_t status = slot.status.load(std::memory_order_acquire);
        if (stateOf(status) != Playing || !slot.sound)
            continue;
        const bool paused = slot.paused.load(std::memory_order_relaxed);
        // Held by a pause, or moved by a seek that its stream has not caught up with:
        // nothing is heard and nothing is taken.
        if ((paused && slot.pauseGain == 0.0f) || slot.sound->seeking())
            continue;
        bool decoded = slot.sound->decoderDone(); // read before the ring: see below
        // Mixed straight out of the stream's ring, then handed back to its decoder.
        Sound::FrameRuns runs = slot.sound->peekFrames(frames);
        size_t got = runs.firstFrames + runs.secondFrames;
        if (got < frames) {
            if (decoded) {
                // Everything the decoder ever wrote was in the ring when this pass read
                // it: the stream is over.
                uint32_t expected = status;
                slot.status.compare_exchange_strong(expected, (status & ~stateMask) | Ended);
            } else if (slot.pauseGain > 0.0f) {
                underruns.fetch_add(1, std::memory_order_relaxed); // heard, and short of frames
            }
        }
        float target = slot.volume.load(std::memory_order_relaxed);
        if (slot.fresh.exchange(false))
            slot.appliedVolume = target;
        size_t used = got;
        if (paused || slot.pauseGain < 1.0f) {
            if (!written)
                std::fill(out, out + frames * 2, 0.0f);
            used = mixPauseFade(slot, out, runs, target, paused);
        } else {
            if (got < frames && !written)
                std::fill(out + got * 2, out + frames * 2, 0.0f);
            float gain = slot.appliedVolume;
            // A volume change glides across the block instead of stepping: no clicks.
            float step = got ? (target - gain) / static_cast<float>(got) : 0.0f;
            mixRuns(out, runs, gain, step, written);
        }
        slot.sound->consumeFrames(used);
        written = true;
        slot.appliedVolume = target;
        slot.framesPlayed.fetch_add(used, std::memory_order_relaxed);
    }
    if (!written)
        std::fill(out, out + frames * 2, 0.0f);
    mixTails(out, frames);
    capture.keep(out, frames);
}

size_t Mixer::mixPauseFade(ChannelSlot& slot, float* out, const Sound::FrameRuns& runs, float target, bool paused) {
    const size_t got = runs.firstFrames + runs.secondFrames;
    const float fadeFrames = float(pauseFadeFrames());
    const float from = slot.appliedVolume * slot.pauseGain;
    // Frames left of the 5 ms: down to silence while pausing, up to full while not.
    const float distance = paused ? slot.pauseGain : 1.0f - slot.pauseGain;
    const size_t needed = size_t(std::ceil(distance * fadeFrames));
    const size_t count = std::min(got, needed);
    if (count == 0)
        return 0;
    float reach = paused ? slot.pauseGain - float(count) / fadeFrames : slot.pauseGain + float(count) / fadeFrames;
    if (count == needed)
        reach = paused ? 0.0f : 1.0f;
    reach = std::clamp(reach, 0.0f, 1.0f);
    const float to = target * reach;
    mixRuns(out, sliceRuns(runs, 0, count), from, (to - from) / float(count), true);
    slot.pauseGain = reach;
    if (paused)
        return count; // a paused stream stays where its fade ended
    // Resumed and faded in: the rest of the block at the channel's volume.
    if (got > count)
        mixRuns(out + count * 2, sliceRuns(runs, count, got - count), to, 0.0f, true);
    return got;
}

size_t Mixer::pauseFadeFrames() const { return std::min(maxFadeTailFrames, size_t(std::max(1, rate / 200))); }

void Mixer::mixTails(float* out, size_t frames) {
    for (int i = 0; i < maxSoundChannels; ++i) {
        ChannelSlot& slot = slots[i];
        if (slot.tailPlayed >= slot.tailFrames)
            continue;
        size_t count = std::min(frames, slot.tailFrames - slot.tailPlayed);
        mixFrames(out, slot.tail + slot.tailPlayed * 2, count, 1.0f, 0.0f, true);
        slot.tailPlayed += count;
    }
}

void Mixer::keepFadeTail(ChannelSlot& slot) {
    if (stateOf(slot.status.load()) != Playing || !slot.sound || slot.sound->seeking())
        return;
    // The gain the mixer would start the next block with: a fresh channel has not been
    // mixed yet and is silent so far, and a paused one is heard as far as its fade.
    float gain = (slot.fresh.load() ? 0.0f : slot.appliedVolume) * slot.pauseGain;
    if (gain == 0.0f)
        return;
    Sound::FrameRuns runs = slot.sound->peekFrames(pauseFadeFrames());
    size_t count = runs.firstFrames + runs.secondFrames;
    if (count == 0)
        return;
    // What is left of an earlier tail still plays, under the new one.
    size_t left = slot.tailFrames - slot.tailPlayed;
    std::memmove(slot.tail, slot.tail + slot.tailPlayed * 2, left * 2 * sizeof(float));
    std::fill(slot.tail + left * 2, slot.tail + maxFadeTailFrames * 2, 0.0f);
    // From the gain the listener hears now down to silence, over the frames the channel
    // would have played next (fewer near the stream's end or in an underrun).
    mixRuns(slot.tail, runs, gain, -gain / float(count + 1), true);
    slot.tailFrames = std::max(left, count);
    slot.tailPlayed = 0;
}

void Mixer::stopHeld(ChannelSlot& slot) {
    uint32_t status = slot.status.load();
    if (stateOf(status) == Playing) {
        keepFadeTail(slot);
        slot.status.store((status & ~stateMask) | Stopped);
    }
}

int Mixer::freeSlot() {
    for (int i = 0; i < channelCount; ++i) {
        int candidate = (nextSlot + i) % channelCount;
        if (stateOf(slots[candidate].status.load()) != Playing) {
            nextSlot = (candidate + 1) % channelCount; // rotate, so a stale id meets a new generation late
            return candidate;
        }
    }
    return -1;
}

int Mixer::play(int index, Sound* sound, bool paused, Channel* channel) {
    std::lock_guard<std::mutex> guard(channelLock);
    if (index < 0) {
        index = freeSlot();
        if (index < 0)
            return SoundResult::NoFreeChannel;
    }
    std::lock_guard<std::mutex> mixGuard(mixLock);
    // A stream has one read position: playing it again takes it off its old channel.
    for (int i = 0; i < channelCount; ++i) {
        ChannelSlot& other = slots[i];
        if (other.sound == sound) {
            uint32_t status = other.status.load();
            other.status.store((status & ~stateMask) | Stopped);
            other.sound = nullptr;
        }
    }
    ChannelSlot& slot = slots[index];
    uint32_t generation = (generationOf(slot.status.load()) + 1) & 0xffffff;
    if (generation == 0)
        generation = 1;
    slot.sound = sound;
    slot.volume.store(1.0f);
    slot.paused.store(paused);
    slot.pauseGain = paused ? 0.0f : 1.0f;
    slot.framesPlayed.store(0);
    slot.fresh.store(true);
    slot.status.store((generation << 8) | Playing, std::memory_order_release);
    channel->id = (generation << 8) | uint32_t(index + 1);
    return SoundResult::Ok;
}

void Mixer::detach(Sound* sound) {
    std::lock_guard<std::mutex> guard(channelLock);
    std::lock_guard<std::mutex> mixGuard(mixLock);
    for (ChannelSlot& slot : slots) {
        if (slot.sound != sound)
            continue;
        stopHeld(slot);
        slot.sound = nullptr;
    }
}

int Mixer::stop(Channel channel) {
    std::lock_guard<std::mutex> guard(channelLock);
    ChannelSlot* slot = slotFor(channel);
    if (!slot)
        return SoundResult::InvalidHandle;
    // The mixer holds mixLock for one pass: with it, the channel cannot end meanwhile,
    // and its fade starts where that pass left off.
    std::lock_guard<std::mutex> mixGuard(mixLock);
    stopHeld(*slot);
    return SoundResult::Ok;
}

int Mixer::setVolume(Channel channel, float volume) {
    std::lock_guard<std::mutex> guard(channelLock);
    ChannelSlot* slot = slotFor(channel);
    if (!slot)
        return SoundResult::InvalidHandle;
    slot->volume.store(std::clamp(volume, 0.0f, 1.0f));
    return SoundResult::Ok;
}

int Mixer::setPaused(Channel channel, bool paused) {
    std::lock_guard<std::mutex> guard(channelLock);
    ChannelSlot* slot = slotFor(channel);
    if (!slot)
        return SoundResult::InvalidHandle;
    slot->paused.store(paused);
    return SoundResult::Ok;
}

int Mixer::setPosition(Channel channel, uint64_t frame) {
    std::lock_guard<std::mutex> guard(channelLock);
    ChannelSlot* slot = slotFor(channel);
    if (!slot)
        return SoundResult::InvalidHandle;
    std::lock_guard<std::mutex> mixGuard(mixLock); // no pass reads the stream meanwhile
    if (stateOf(slot->status.load()) != Playing || !slot->sound)
        return SoundResult::InvalidHandle;
    keepFadeTail(*slot); // the old place fades out over 5 ms
    slot->sound->seek(frame);
    slot->pauseGain = 0.0f; // and the new one fades in once it is decoded
    slot->framesPlayed.store(frame, std::memory_order_relaxed);
    return SoundResult::Ok;
}

int Mixer::isPlaying(Channel channel, bool* playing) const {
    const ChannelSlot* slot = slotFor(channel);
    if (!slot)
        return SoundResult::InvalidHandle;
    *playing = stateOf(slot->status.load(std::memory_order_acquire)) == Playing;
    return SoundResult::Ok;
}

int Mixer::framesPlayed(Channel channel, uint64_t* frames) const {
    const ChannelSlot* slot = slotFor(channel);
    if (!slot)
        return SoundResult::InvalidHandle;
    *frames = slot->framesPlayed.load(std::memory_order_relaxed);
    return SoundResult::Ok;
}

ChannelSlot* Mixer::slotFor(Channel channel) {
    return const_cast<ChannelSlot*>(static_cast<const Mixer*>(this)->slotFor(channel));
}

const ChannelSlot* Mixer::slotFor(Channel channel) const {
    uint32_t index = channel.id & stateMask;
    if (index == 0 || index > uint32_t(maxSoundChannels))
        return nullptr;
    const ChannelSlot* slot = &slots[index - 1];
    if (generationOf(slot->status.load(std::memory_order_acquire)) != (channel.id >> 8))
        return nullptr;
    return slot;
}
