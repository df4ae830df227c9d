// The track loader: each play request opens its file on a short-lived SDL thread, so
// the main thread never waits for a file, then crossfades to it. Loaders queue on
// loaderLock and run one at a time; deckLock is taken only for the swap itself.

#include "audio/SoundSystem.h"

#include "engine/HtmlLog.h"

#include <SDL/SDL_mutex.h>
#include <SDL/SDL_thread.h>

namespace {
// A fading track decodes this far past the end its fade is due at: the fade follows the
// frame clock, which may fall behind the output's by a slow frame or two.
constexpr unsigned fadeOutLeadMs = 500;
} // namespace

void SoundSystem::playFileAsync(const std::string& path) {
    joinFinishedLoaders(false);
    pendingPath = path;
    auto* request = new LoadRequest();
    request->owner = this;
    request->path = path;
    request->sequence = ++requestCount;
    {
        std::lock_guard<std::mutex> guard(deckLock);
        latestRequest = request->sequence;
        loading = true;
    }
    request->thread = SDL_CreateThread(&SoundSystem::runLoader, request);
    if (!request->thread) {
        logFormatted("Could not start a thread to load '%s'.\n", path.c_str());
        std::lock_guard<std::mutex> guard(deckLock);
        if (latestRequest == request->sequence)
            loading = false;
        delete request;
        return;
    }
    loaders.push_back(request);
    loaderThread = request->thread;
}

int SoundSystem::runLoader(void* data) {
    auto* request = static_cast<LoadRequest*>(data);
    request->owner->load(*request);
    request->finished = true;
    return 0;
}

void SoundSystem::load(LoadRequest& request) {
    SDL_SemWait(loaderLock);
    // A loader that lost the race for the lock to a newer request's loader stands
    // aside, so that the newest request's file is the one left playing.
    bool stopped = false;
    {
        std::lock_guard<std::mutex> guard(deckLock);
        stopped = request.sequence <= stoppedRequest;
    }
    if (ready && request.sequence > servedRequest && !stopped) {
        servedRequest = request.sequence;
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
        Sound* sound = loadSound(request.path.c_str());
        // Started paused, so that nothing is heard before the deck's level (0) is set.
        Channel channel = sound ? playSound(sound, true) : Channel();
        Sound* fading = nullptr;
        unsigned fadeLeftMs = 0;
        Sound* unheard = nullptr;
        {
            std::lock_guard<std::mutex> guard(deckLock);
            if (request.sequence <= stoppedRequest) {
                // Stop was pressed while the file opened: it is not heard (its channel
                // never left its pause) and the decks stay as the stop left them.
                unheard = sound;
            } else {
                SoundDeck* previous = next->other; // current, unless stop() ran meanwhile
                previous->fadingOut = true;
                previous->fadingIn = false;
                fading = previous->sound;
                fadeLeftMs = unsigned(previous->fadeLevel * previous->fadeTime * 5.0f);
                next->sound = sound;
                next->fadeLevel = 0.0f;
                next->fadingIn = true;
                next->fadingOut = false;
                if (sound) {
                    if (channel.id != 0) {
                        next->channel = channel;
                        system->channelSetVolume(channel, next->volume * next->fadeLevel);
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
        // The old track is heard only until its fade ends: it need not decode further
        // ahead. Only loaders release sounds, so it cannot go away meanwhile.
        if (fading)
            system->soundEndAfter(fading, fadeLeftMs + fadeOutLeadMs);
    }
    {
        std::lock_guard<std::mutex> guard(deckLock);
        if (request.sequence == latestRequest)
            loading = false;
    }
    SDL_SemPost(loaderLock);
}

void SoundSystem::joinFinishedLoaders(bool all) {
    for (size_t i = 0; i < loaders.size();) {
        LoadRequest* request = loaders[i];
        if (all || request->finished) {
            SDL_WaitThread(request->thread, nullptr);
            if (loaderThread == request->thread)
                loaderThread = nullptr;
            delete request;
            loaders.erase(loaders.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}
