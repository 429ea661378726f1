#pragma once
// The one way the client ends itself.

namespace ltu {

// Flushes the standard streams and ends the process at once (detached threads keep running
// until then, so the C++ static destructors are not run).
[[noreturn]] void end_process(int exit_code);

}  // namespace ltu
