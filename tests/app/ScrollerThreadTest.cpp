// The scroller's four workers under load: random frame times, workers that overrun the
// 125 ms wait, destruction at any moment. Run under ThreadSanitizer as well.
#include "app/Scroller.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <random>
#include <thread>

namespace {

int threadCount() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

} // namespace

TEST(Scroller, TenThousandFramesWithOverrunningWorkers) {
    std::mt19937 random(20261208);
    std::uniform_real_distribution<double> frameTime(0.0, 50.0);
    Scroller s(nullptr);
    s.setText("THE VELMORA DISK ON FOUR THREADS", false, false);
    double total = 0;
    int overruns = 0;
    for (int frame = 0; frame < 10000; ++frame) {
        if (frame % 1000 == 500) {
            // One worker sleeps far past the 125 ms wait: the frame goes on without it,
            // and the next frames leave its dots alone until it is done.
            DotWorker& w = s.workers[random() % Scroller::workerCount];
            w.stallMs = 400;
            const double dt = frameTime(random);
            s.update(dt);
            total += dt;
            w.stallMs = 0;
            std::lock_guard<std::mutex> guard(w.mutex);
            overruns += w.busy();
        }
        const double dt = frameTime(random);
        s.update(dt);
        total += dt;
    }
    EXPECT_GE(overruns, 5) << "the late-worker path was hardly exercised";
    // Let every late worker finish; the time it missed is made up, so every dot has
    // lived exactly as long as the scroller.
    for (int i = 0; i < 5; ++i)
        s.update(0);
    for (const DotWorker& w : s.workers)
        EXPECT_EQ(w.owedDt, 0.0);
    for (int i = 0; i < s.dotCount; ++i)
        ASSERT_NEAR(s.dots[i].elapsed, total, 1e-6) << i;
    for (int i = 0; i < s.dotCount; ++i)
        ASSERT_EQ(s.shown[i].z, s.dots[i].position.z);
}

TEST(Scroller, OverrunningWorkerKeepsItsDotsAndTheOthersGoOn) {
    Scroller s(nullptr);
    // The stalled worker overruns two frames' waits of 0.4 s; the others have all of each
    // (a sanitized build on a busy machine may need it).
    s.stepWait = 400.0;
    s.setText("ABC", false, false);
    s.update(16);
    DotWorker& slow = s.workers[2];
    slow.stallMs = 1500;
    s.update(16);
    {
        std::lock_guard<std::mutex> guard(slow.mutex);
        EXPECT_TRUE(slow.busy()) << "the frame did not wait for the late worker";
    }
    s.update(16); // the late worker is still busy: not asked again, its time is owed
    {
        std::lock_guard<std::mutex> guard(slow.mutex);
        EXPECT_TRUE(slow.busy());
        EXPECT_DOUBLE_EQ(slow.owedDt, 16.0);
    }
    EXPECT_DOUBLE_EQ(s.dots[0].elapsed, 48.0) << "other workers step every frame";
    // Its range is drawn as it last finished: after one step of 16 ms.
    const DotImage& image = s.shown[slow.first];
    EXPECT_NE(image.z, -1.0f);
    slow.stallMs = 0;
}

TEST(Scroller, DestructionJoinsAllWorkersAtAnyMoment) {
    // One scroller first: ThreadSanitizer starts a thread of its own with the first threads.
    delete new Scroller(nullptr);
    const int baseline = threadCount();
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        Scroller* s = new Scroller(nullptr);
        EXPECT_EQ(threadCount(), baseline + 4);
        s->setText("X", false, false);
        const int frames = static_cast<int>(random() % 4);
        for (int i = 0; i < frames; ++i)
            s->update(16);
        if (round % 3 == 1) {
            // A worker is still stepping when destruction starts.
            s->workers[random() % 4].stallMs = 150;
            s->update(16);
        }
        delete s;
        // A joined thread has finished, but the kernel may list it in /proc for a moment
        // longer; one that is still running stays listed.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (threadCount() != baseline && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(threadCount(), baseline) << "round " << round;
    }
}
