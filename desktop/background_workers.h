#pragma once
// The window's background threads: the one-time update notice and the tunnel watch, which
// announces a tunnel whose frp client ended by itself and keeps the running count that the title
// bar shows. Neither has a window; both reach the main window by posting or through the tray.
#include "core/base/win32.h"

namespace ltu {

// Started by gui_main once the main window shows; both detached.
void start_background_workers(HWND main);

// Asks once, 8 s after the start, whether a newer client exists; when one does, stores its
// version in gui_latest_version and posts WM_APP_UPDATE_FOUND.
void update_check_thread(HWND main);
// Every 5 s: counts the running tunnels, announces each that ended by itself once (a balloon
// after a 1.5 s re-check tells an end from a stop), repaints the title bar. Runs until the end.
void tunnel_watch_thread(HWND main);

// The number of tunnels whose frp client runs, as last counted off the window thread; the title
// bar reads it, so its paint never waits for tunnels_mutex.
int running_tunnel_count();
// Counts again under tunnels_mutex and repaints the title bar. Never on the window thread.
void recount_running_tunnels();

}  // namespace ltu
