#pragma once
// The sound system's loader threads: each play request runs on a short-lived SDL thread
// of its own, so the main thread never waits for a file. The thread hands the request
// (its path and number) to the load hook and ends; a finished thread is joined on a
// later request, and every one before the owner goes. What a load does, and the order
// in which loaders take their turns, is the hook's.
//
// Threads: start, joinFinished and newestThread run on the owner's thread (the main
// thread); the hook runs on the loader threads, several of them at once.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Thread;

class TrackLoader {
public:
    // Runs on a loader thread: the request's own copy of the path, and its number.
    typedef void (*LoadHook)(void* owner, const std::string& path, uint64_t sequence);

    TrackLoader(LoadHook load, void* owner);
    ~TrackLoader(); // joins every loader
    TrackLoader(const TrackLoader&) = delete;
    TrackLoader& operator=(const TrackLoader&) = delete;

    bool start(const std::string& path, uint64_t sequence); // false: no thread could be started
    void joinFinished(bool all);     // joins the loaders that have ended, or (all) every one
    SDL_Thread* newestThread() const { return newest; } // the most recent loader; null once joined

private:
    struct Request {
        TrackLoader* loader = nullptr;
        std::string path;
        uint64_t sequence = 0;
        SDL_Thread* thread = nullptr;
        std::atomic<bool> finished{false};
    };
    static int run(void* request);

    LoadHook load;
    void* owner;                     // not owned: the hook's first argument
    std::vector<Request*> requests;  // owner's thread: those whose threads are not joined yet, oldest first
    SDL_Thread* newest = nullptr;    // owner's thread: the most recently started loader, until joined
};
