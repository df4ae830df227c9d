// The loader threads: every request runs its hook on a thread of its own with its own
// path and number, a running loader is not waited for until the owner asks for all of
// them, and the newest thread is known until it is joined. The hook here holds each
// loader until the test lets it go, so nothing depends on timing.

#include "audio/TrackLoader.h"

#include <SDL/SDL_mutex.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Held {
    SDL_semaphore* entered = SDL_CreateSemaphore(0); // one post per hook that has begun
    SDL_semaphore* release = SDL_CreateSemaphore(0); // one post lets one hook end
    std::mutex lock;
    std::vector<std::pair<std::string, uint64_t>> calls; // lock
    ~Held() {
        SDL_DestroySemaphore(entered);
        SDL_DestroySemaphore(release);
    }
};

void holdingHook(void* owner, const std::string& path, uint64_t sequence) {
    auto* held = static_cast<Held*>(owner);
    {
        std::lock_guard<std::mutex> guard(held->lock);
        held->calls.emplace_back(path, sequence);
    }
    SDL_SemPost(held->entered);
    SDL_SemWait(held->release);
}

} // namespace

TEST(TrackLoader, EveryRequestRunsOnAThreadOfItsOwnAndIsJoinedOnceDone) {
    Held held;
    TrackLoader loader(holdingHook, &held);
    EXPECT_EQ(loader.newestThread(), nullptr);
    {
        std::string path = "first.ogg"; // gone before the hook reads it: the request has its own copy
        ASSERT_TRUE(loader.start(path, 1));
    }
    ASSERT_TRUE(loader.start("second.ogg", 2));
    SDL_Thread* newest = loader.newestThread();
    EXPECT_NE(newest, nullptr);
    // Both hooks run at once, neither let go yet: each has a thread of its own.
    SDL_SemWait(held.entered);
    SDL_SemWait(held.entered);
    loader.joinFinished(false); // nothing has finished: returns at once and keeps both
    EXPECT_EQ(loader.newestThread(), newest);
    SDL_SemPost(held.release);
    SDL_SemPost(held.release);
    loader.joinFinished(true);
    EXPECT_EQ(loader.newestThread(), nullptr);
    std::sort(held.calls.begin(), held.calls.end());
    const std::vector<std::pair<std::string, uint64_t>> expected = {{"first.ogg", 1}, {"second.ogg", 2}};
    EXPECT_EQ(held.calls, expected);
}
