#pragma once
// The window thread of the "gui" mode: it owns every window of the process and runs their one
// message loop; every WebView2 callback runs on it.
namespace ltu {

// The window thread's body: the web console server (on a thread of its own), runtime check,
// window classes, the main window, the message loop.
// Returns 1 when no window could be made (the rest of the process goes on without one).
int gui_main();

// Starts gui_main on a thread of its own, detached.
void start_window_thread();

// Returns at once when no window thread was started, or once it gave up without a window;
// otherwise never: the window ends the process itself.
void wait_while_window_runs();

}  // namespace ltu
