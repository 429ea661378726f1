#pragma once
// Owning wrappers for Win32 handles: every handle the client opens is closed by exactly one owner.
#include <utility>

#include "core/base/win32.h"

namespace ltu {

// A kernel handle closed with CloseHandle. Null and INVALID_HANDLE_VALUE both mean "none".
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : h_(h) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }

    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE* out() { reset(); return &h_; }
    HANDLE release() { return std::exchange(h_, nullptr); }
    void reset(HANDLE h = nullptr) {
        HANDLE old = std::exchange(h_, h);
        if (old != nullptr && old != INVALID_HANDLE_VALUE) CloseHandle(old);
    }

private:
    HANDLE h_ = nullptr;
};

// A search handle of FindFirstFileW, closed with FindClose.
class UniqueFind {
public:
    UniqueFind(const wchar_t* pattern, WIN32_FIND_DATAW& entry) : h_(FindFirstFileW(pattern, &entry)) {}
    UniqueFind(const UniqueFind&) = delete;
    UniqueFind& operator=(const UniqueFind&) = delete;
    ~UniqueFind() {
        if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
    }

    explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
    bool next(WIN32_FIND_DATAW& entry) { return FindNextFileW(h_, &entry) != FALSE; }

private:
    HANDLE h_;
};

// Both handles of a started process.
struct ChildProcess {
    UniqueHandle process;
    UniqueHandle thread;
    DWORD process_id = 0;
    DWORD thread_id = 0;
};

}  // namespace ltu
