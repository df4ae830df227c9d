// The device output: SDL 1.2's audio device, opened at the library's rate as 16-bit
// stereo with one buffer of bufferFrames; SDL's audio thread pulls each buffer through
// the callback, which mixes it and clips it to 16 bits. SDL_AUDIODRIVER picks SDL's
// driver; with SDL_AUDIODRIVER=disk the stream a listener would hear lands in a file.

#include "audio/Mixer.h"
#include "audio/Output.h"

#include <SDL/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

void deviceCallback(void* user, Uint8* stream, int length) {
    auto* out = reinterpret_cast<int16_t*>(stream);
    size_t frames = static_cast<size_t>(length) / (2 * sizeof(int16_t));
    Mixer::Pass pass(*static_cast<Mixer*>(user));
    float* block = pass.scratch();
    while (frames > 0) {
        size_t count = std::min(frames, mixBlockFrames);
        pass.mix(block, count);
        for (size_t i = 0; i < count * 2; ++i) {
            float sample = std::clamp(block[i], -1.0f, 1.0f) * 32767.0f;
            out[i] = static_cast<int16_t>(std::lrint(sample));
        }
        out += count * 2;
        frames -= count;
    }
}

// How long closing waits for the device's next pass: many of its periods, so that only
// a device that no longer pulls at all is closed without it.
constexpr Uint32 lastPassWaitMs = 500;

void stop(Output& output) {
    // Channels stopped just before (shut-down stops every one first) fade to silence
    // over the next pass. The device closes once a pass has finished after this point:
    // the one in progress started after those stops, since a stop waits for the pass it
    // meets. So what the device plays last ends in silence instead of breaking off at
    // whatever level the music had.
    const auto& mixer = *static_cast<const Mixer*>(output.state);
    const uint64_t seen = mixer.passCount();
    const Uint32 start = SDL_GetTicks();
    while (mixer.passCount() == seen && SDL_GetTicks() - start < lastPassWaitMs)
        SDL_Delay(1);
    SDL_CloseAudio(); // returns once the callback has finished and its buffer is played
    output.state = nullptr;
}

} // namespace

bool startDeviceOutput(Output& output, Mixer& mixer, const OutputFormat& format) {
    SDL_AudioSpec wanted;
    std::memset(&wanted, 0, sizeof wanted);
    wanted.freq = format.rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = static_cast<Uint16>(format.bufferFrames);
    wanted.callback = deviceCallback;
    wanted.userdata = &mixer;
    // No "obtained" spec: SDL converts to whatever the hardware takes, so the callback
    // always sees exactly this format and rate.
    if (SDL_OpenAudio(&wanted, nullptr) != 0)
        return false;
    output.type = OutputType::Device;
    output.state = &mixer; // not owned
    output.stop = stop;
    output.mix = nullptr;
    SDL_PauseAudio(0);
    return true;
}

int countDeviceDrivers(bool* broughtUp) {
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
        *broughtUp = true;
    // SDL 1.2 reports success even when it found no driver; only a driver name says
    // that one was found.
    char name[64];
    return SDL_WasInit(SDL_INIT_AUDIO) && SDL_AudioDriverName(name, sizeof name) ? 1 : 0;
}

void deviceDriverName(char* name, int nameLength) {
    char sdlName[64] = "";
    SDL_AudioDriverName(sdlName, sizeof sdlName);
    std::snprintf(name, static_cast<size_t>(nameLength), "SDL audio (%s)", sdlName);
}

void quitDeviceAudio(bool* broughtUp) {
    if (!*broughtUp)
        return;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    *broughtUp = false;
}
