#pragma once
// The web console's worker threads: the library's pool, whose threads are counted until each has
// started (core/base/thread_starts.h), so that the process does not end while they still start.
#include <cstddef>
#include <functional>

#include <httplib.h>

namespace ltu {

class WorkerPool : public httplib::TaskQueue {
public:
    explicit WorkerPool(std::size_t threads);

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

private:
    httplib::ThreadPool pool_;
};

}  // namespace ltu
