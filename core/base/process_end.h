#pragma once
// The one way the client ends itself.

namespace ltu {

// Flushes the standard streams, stops the process's other threads where they stand (each outside
// any call into the system) and ends the process, without the libraries' detach and without the
// C++ static destructors. A second thread that calls it meanwhile waits to be ended with the first.
[[noreturn]] void end_process(int exit_code);

}  // namespace ltu
