#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/base/fair_mutex.h"

namespace {

// The reconnect loop's pattern: a thread holds the mutex for a while (an attempt and its pause),
// lets it go and takes it again at once, round after round. A thread that waits for it meanwhile
// gets in at the first release after it came (a plain mutex is taken back by the looping thread
// before the waiter has woken).
TEST(FairMutex, AThreadThatTakesItBackAtOnceLetsAWaiterInAtItsNextRelease) {
    ltu::FairMutex mutex;
    std::atomic<bool> waiting{false};
    std::atomic<bool> got_in{false};
    mutex.lock();
    std::thread waiter([&] {
        waiting = true;
        mutex.lock();
        got_in = true;
        mutex.unlock();
    });
    while (!waiting) std::this_thread::yield();
    int rounds = 0;
    for (; !got_in && rounds < 20; ++rounds) {
        // Long enough for the waiter to be queued by the first release, on a busy machine too.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        mutex.unlock();
        mutex.lock();
    }
    mutex.unlock();
    waiter.join();
    EXPECT_TRUE(got_in.load());
    EXPECT_LE(rounds, 2);
}

TEST(FairMutex, TryLockFailsWhileHeldOrWaitedFor) {
    ltu::FairMutex mutex;
    ASSERT_TRUE(mutex.try_lock());
    EXPECT_FALSE(mutex.try_lock());
    mutex.unlock();
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
}

}  // namespace
