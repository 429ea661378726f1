#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/base/fair_mutex.h"

namespace {

void wait_for_a_waiter(const ltu::FairMutex& mutex) {
    while (mutex.waiters() == 0) std::this_thread::yield();
}

// The reconnect loop's pattern: a thread holds the mutex, lets it go and takes it again at once.
// A thread that waits for it meanwhile has its turn first, every time: a plain mutex is taken
// back by the thread that let it go before the waiter has woken.
TEST(FairMutex, AThreadThatTakesItBackAtOnceQueuesBehindTheWaiter) {
    ltu::FairMutex mutex;
    for (int round = 0; round < 100; ++round) {
        std::atomic<bool> got_in{false};
        mutex.lock();
        std::thread waiter([&] {
            mutex.lock();
            got_in = true;
            mutex.unlock();
        });
        wait_for_a_waiter(mutex);
        mutex.unlock();
        mutex.lock();
        const bool waiter_was_first = got_in;
        mutex.unlock();
        waiter.join();
        ASSERT_TRUE(waiter_was_first) << "round " << round;
    }
}

// Once let go, the mutex is the waiter's, whether or not the waiter has woken yet.
TEST(FairMutex, TryLockFailsWhileHeldOrWaitedFor) {
    ltu::FairMutex mutex;
    ASSERT_TRUE(mutex.try_lock());
    EXPECT_FALSE(mutex.try_lock());
    for (int round = 0; round < 100; ++round) {
        std::atomic<bool> release{false};
        std::thread waiter([&] {
            mutex.lock();
            while (!release) std::this_thread::yield();
            mutex.unlock();
        });
        wait_for_a_waiter(mutex);
        mutex.unlock();
        const bool taken = mutex.try_lock();
        if (taken) mutex.unlock();
        release = true;
        waiter.join();
        ASSERT_FALSE(taken) << "round " << round;
        ASSERT_TRUE(mutex.try_lock());
    }
    mutex.unlock();
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
}

}  // namespace
