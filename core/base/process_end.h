#pragma once
// The one way the client ends itself.

namespace ltu {

// Flushes the standard streams and ends the process at once, all its threads with it: neither the
// C++ static destructors nor the libraries' detach run.
[[noreturn]] void end_process(int exit_code);

}  // namespace ltu
