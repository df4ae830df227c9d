/*
 * Runs each load on its own SDL thread and reaps those threads later. start heap-allocates a
 * Request for the thread to read. run passes it to the hook and flags it finished. joinFinished
 * joins and frees the flagged requests (or all of them), and clears newest once its thread is
 * joined.
 */
#include "audio/TrackLoader.h"

#include <SDL/SDL_thread.h>

TrackLoader::TrackLoader(LoadHook load, void* owner) : load(load), owner(owner) {}

TrackLoader::~TrackLoader() { joinFinished(true); }

bool TrackLoader::start(const std::string& path, uint64_t sequence) {
    auto* request = new Request();
    request->loader = this;
    request->path = path;
    request->sequence = sequence;
    request->thread = SDL_CreateThread(&TrackLoader::run, request);
    if (!request->thread) {
        delete request;
        return false;
    }
    requests.push_back(request);
    newest = request->thread;
    return true;
}

int TrackLoader::run(void* data) {
    auto* request = static_cast<Request*>(data);
    request->loader->load(request->loader->owner, request->path, request->sequence);
    // Set only after the hook returns, so a thread flagged here has no work left and
    // joinFinished's wait is short.
    request->finished = true;
    return 0;
}

void TrackLoader::joinFinished(bool all) {
    for (size_t i = 0; i < requests.size();) {
        Request* request = requests[i];
        if (all || request->finished) {
            SDL_WaitThread(request->thread, nullptr);
            if (newest == request->thread)
                newest = nullptr;
            delete request;
            requests.erase(requests.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

