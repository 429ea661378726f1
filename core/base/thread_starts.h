#pragma once
// Threads that were made and may not have started yet. Wine can hang for good in the end of a
// process that comes while threads it has just made are still starting (one thread is left,
// waiting for a lock of wine's own that a killed starting thread held), so the process's end waits
// for them first (end_process).
#include "core/base/win32.h"

namespace ltu {

// `count` more threads were made; each later calls thread_started() once it runs.
void threads_made(unsigned count);
void thread_started();
// Waits until every thread made has started, at most `limit_ms`; true when they all have.
bool wait_for_thread_starts(DWORD limit_ms);

}  // namespace ltu
