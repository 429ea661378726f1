/*
 * Keeps a mutex-guarded count of threads made but not yet running, and wakes waiters when it
 * reaches zero.
 */
#include "core/base/thread_starts.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ltu {
namespace {

std::mutex starts_mutex;
std::condition_variable all_started;
unsigned starting = 0;

}  // namespace

void threads_made(unsigned count) {
    std::lock_guard<std::mutex> lock(starts_mutex);
    starting += count;
}

void thread_started() {
    std::lock_guard<std::mutex> lock(starts_mutex);
    // A start reported at count zero is ignored, so threads_made must come first.
    if (starting > 0 && --starting == 0) all_started.notify_all();
}

bool wait_for_thread_starts(DWORD limit_ms) {
    std::unique_lock<std::mutex> lock(starts_mutex);
    return all_started.wait_for(lock, std::chrono::milliseconds(limit_ms), [] { return starting == 0; });
}

}  // namespace ltu
