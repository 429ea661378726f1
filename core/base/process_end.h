#pragma once
// The one way the client ends itself.

namespace ltu {

// Flushes the standard streams, lets threads that are still starting start (at most 30 s,
// thread_starts.h) and ends the process (detached threads keep running until then, so the C++
// static destructors are not run).
[[noreturn]] void end_process(int exit_code);

}  // namespace ltu
