#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/base/thread_starts.h"
#include "webconsole/worker_pool.h"

namespace {

// The web console's workers count as starting until every one of them runs, and no longer: the
// process's end would otherwise wait its whole limit. Tasks given meanwhile run once they have.
TEST(WorkerPool, ItsThreadsCountAsStartingUntilAllRunAndTasksThenRun) {
    std::atomic<int> ran{0};
    {
        ltu::WorkerPool pool(16);
        for (int i = 0; i < 40; ++i) pool.enqueue([&ran] { ++ran; });
        EXPECT_TRUE(ltu::wait_for_thread_starts(60000));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ran < 40 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pool.shutdown();
    }
    EXPECT_EQ(ran.load(), 40);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(ltu::wait_for_thread_starts(60000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
}

}  // namespace
