#pragma once
// A mutex that lets its waiters in in the order they came. A thread that lets it go and takes it
// again at once (a loop of attempts that each hold it) queues behind the threads already waiting,
// instead of taking it back before any of them wakes.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ltu {

class FairMutex {
public:
    FairMutex() = default;
    FairMutex(const FairMutex&) = delete;
    FairMutex& operator=(const FairMutex&) = delete;

    void lock() {
        std::unique_lock<std::mutex> guard(inner_);
        const std::uint64_t ticket = next_++;
        turn_.wait(guard, [&] { return serving_ == ticket; });
    }

    bool try_lock() {
        std::lock_guard<std::mutex> guard(inner_);
        if (next_ != serving_) return false;
        ++next_;
        return true;
    }

    // The threads that wait for it now (not counting the one whose turn it is).
    std::uint64_t waiters() const {
        std::lock_guard<std::mutex> guard(inner_);
        return next_ - serving_ > 1 ? next_ - serving_ - 1 : 0;
    }

    void unlock() {
        {
            std::lock_guard<std::mutex> guard(inner_);
            ++serving_;
        }
        turn_.notify_all();
    }

private:
    mutable std::mutex inner_;
    std::condition_variable turn_;
    std::uint64_t next_ = 0;     // the ticket the next thread to come draws
    std::uint64_t serving_ = 0;  // the ticket that holds the mutex (or may take it now)
};

}  // namespace ltu
