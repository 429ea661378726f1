#include "webconsole/worker_pool.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/base/thread_starts.h"

namespace ltu {

WorkerPool::WorkerPool(std::size_t threads) : pool_(threads) {
    threads_made(static_cast<unsigned>(threads));
    // One first task per thread, each held until all of them run: every thread then runs one, so
    // every thread has started. Requests that come meanwhile wait in the queue behind them.
    struct Arrivals {
        std::mutex mutex;
        std::condition_variable all_in;
        std::size_t count = 0;
    };
    auto arrivals = std::make_shared<Arrivals>();
    for (std::size_t i = 0; i < threads; ++i) {
        pool_.enqueue([arrivals, threads] {
            thread_started();
            std::unique_lock<std::mutex> lock(arrivals->mutex);
            if (++arrivals->count == threads) {
                arrivals->all_in.notify_all();
                return;
            }
            // A thread that cannot start within the time does not hold the others for ever.
            arrivals->all_in.wait_for(lock, std::chrono::seconds(30), [&] { return arrivals->count >= threads; });
        });
    }
}

void WorkerPool::enqueue(std::function<void()> fn) { pool_.enqueue(std::move(fn)); }

void WorkerPool::shutdown() { pool_.shutdown(); }

}  // namespace ltu
