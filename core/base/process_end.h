#pragma once
// The one way the client ends itself.

namespace ltu {

// Runs the action set with set_before_end, flushes the standard output and error streams, stops
// the process's other threads where they stand (each outside any call into the system) and ends
// the process, without the libraries' detach and without the C++ static destructors. A second
// thread that calls it meanwhile waits to be ended with the first.
[[noreturn]] void end_process(int exit_code);

// What must be undone before the process ends, whichever thread ends it (the window's tray icon,
// which the shell would otherwise keep). It runs on the ending thread while the other threads
// still run, so it must not wait for any of them. A later call replaces it; null removes it.
void set_before_end(void (*action)());

}  // namespace ltu
