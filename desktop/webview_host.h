#pragma once
// The WebView2 control in the main window's host child: environment, controller, the main
// webview, their event handlers, zoom and full screen. Window thread only.
#include <optional>

#include "desktop/com_ref.h"

namespace ltu {

// Starts creating the environment and then the controller for `host`. A failure of the loader call
// itself is reported like a failed creation.
void start_main_webview(HWND host);

// Null until created.
webview2::ICoreWebView2Environment* webview_environment();
webview2::ICoreWebView2* main_webview();

// Gives the controller the host's client rectangle (when both exist).
void fit_main_webview(HWND host);

// The main page loaded once (or its load failure has been reported); stays true.
bool main_page_loaded();
void mark_main_page_loaded();

// Closes and releases the controller, the webview and the environment.
void close_main_webview();

// A process-failure handler: reloads the sender after a render-process failure, at most three
// times in its life. For the main page a browser-process exit is reported and the console
// opened in the browser.
ComRef<webview2::ICoreWebView2ProcessFailedEventHandler> make_process_failed_handler(bool main_page);

// --- Decisions kept apart from the window for the tests.

// The zoom that a key pressed with Ctrl asks for (within kMinZoom and kMaxZoom of window_files.h), or nothing for a key that is not a zoom key.
std::optional<double> zoom_for_key(double current, UINT virtual_key);

// F11: from `current` (the window's rectangle) and the saved one (all zero: full screen off),
// the rectangle to move to and the saved one afterwards.
struct FullScreenStep {
    RECT move_to;
    RECT saved;
};
FullScreenStep toggle_full_screen(const RECT& current, const RECT& saved, const RECT& monitor);

}  // namespace ltu
