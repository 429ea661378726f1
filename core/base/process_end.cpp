#include "core/base/process_end.h"

#include <atomic>
#include <cstdio>
#include <iostream>

#include "core/base/win32.h"

namespace ltu {
namespace {

using NtGetNextThreadFn = LONG(NTAPI*)(HANDLE process, HANDLE thread, ACCESS_MASK access, ULONG attributes,
                                       ULONG flags, HANDLE* next);

std::atomic<bool> ending{false};
std::atomic<void (*)()> before_end{nullptr};

// Stops every other thread of the process and waits until each has stopped. Ending a thread in
// the middle of a call into the system can leave a lock of the system's own taken, and whatever
// the ending thread still does then waits for it for good (seen under wine: the process never
// finished ending). A suspended thread stops only outside such calls, and GetThreadContext
// returns once it has. Only system calls that take no lock of the process (no heap, no loader)
// are made once the first thread is suspended: that thread may hold one.
void stop_other_threads() {
    const auto next_thread = reinterpret_cast<NtGetNextThreadFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtGetNextThread")));
    if (next_thread == nullptr) return;
    const DWORD self = GetCurrentThreadId();
    constexpr ACCESS_MASK kAccess = THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_LIMITED_INFORMATION;
    HANDLE stopped[1024];
    std::size_t count = 0;
    // A thread made while a pass runs is found by the next one; a pass that suspends no thread
    // for the first time finds them all stopped.
    for (int pass = 0; pass < 16; ++pass) {
        bool suspended_one = false;
        HANDLE thread = nullptr;
        HANDLE next = nullptr;
        while (next_thread(GetCurrentProcess(), thread, kAccess, 0, 0, &next) == 0) {
            thread = next;  // the handles stay open until the process ends
            if (GetThreadId(thread) == self || SuspendThread(thread) != 0) continue;
            suspended_one = true;
            if (count < std::size(stopped)) stopped[count++] = thread;
        }
        if (!suspended_one) break;
    }
    for (std::size_t i = 0; i < count; ++i) {
        alignas(16) CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        (void)GetThreadContext(stopped[i], &context);
    }
}

}  // namespace

void end_process(int exit_code) {
    // One thread ends the process; another that asks meanwhile waits to be ended with it (two
    // that suspended each other would end nothing).
    if (ending.exchange(true)) {
        for (;;) Sleep(INFINITE);
    }
    if (void (*action)() = before_end.load()) action();
    // Only the two output streams: flushing every C stream would take the lock of each, stdin's
    // too, which a thread blocked reading a line holds until the line comes. The client's other
    // C streams (the network logs) are flushed where they are written.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    stop_other_threads();
    // Ended as a whole: the libraries' detach that ExitProcess runs would take their locks, which
    // a stopped thread may hold. Everything the client writes is written through or flushed
    // above; the system closes the handles, and with the job's handle the children go too.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
    ExitProcess(static_cast<UINT>(exit_code));  // not reached
}

void set_before_end(void (*action)()) { before_end.store(action); }

}  // namespace ltu
