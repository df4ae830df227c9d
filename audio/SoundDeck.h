#pragma once
// One of the sound system's two playback slots. A new track goes onto the deck that is
// not current and fades in while the current one fades out.
//
// Threads: the main thread (per-frame fades, stop, volume) and the loader thread (the
// swap) both change a deck; SoundSystem::deckLock guards every field.

#include "audio/SoundLibrary.h"

struct SoundDeck {
    Sound* sound = nullptr;     // owned; released before the deck takes the next one
    Channel channel;            // playing instance of sound; id 0 while there is none
    float fadeLevel = 0.0f;     // 0..1, applied on top of volume
    float volume = 1.0f;        // user volume, 0..1
    SoundDeck* other = nullptr; // the partner deck; not owned
    bool fadingOut = false;
    bool fadingIn = false;
    float fadeTime = 200.0f;    // ms to fade in; fading out takes five times as long
    bool held = false;          // paused: its channel is held silent and its fade stands still
};
