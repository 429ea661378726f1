#pragma once
// The main window (class LTUClientGUI): frameless, a title bar on top and the webview host below,
// the File/Help menu, the tray icon's messages and the navigation to the console. Window thread.
#include <mutex>
#include <optional>
#include <string>

#include "core/base/win32.h"

namespace ltu {

inline constexpr int kTitleBarHeight = 40;
inline constexpr int kMinWidth = 900;
inline constexpr int kMinHeight = 600;

LRESULT CALLBACK main_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Creates the main window (hidden) at its place; null when it cannot be created.
HWND create_main_window();

// Null until created.
HWND main_window_handle();
HWND title_bar_handle();

void hide_to_tray(HWND window);
void on_menu_command(HWND window, UINT id);

// A newer client version found by the update worker (another thread); the worker writes it and
// then posts WM_APP_UPDATE_FOUND. Guarded by gui_latest_version_mutex, held for one copy only.
extern std::mutex gui_latest_version_mutex;
extern std::string gui_latest_version;

// The window's first rectangle (left, top, right, bottom): the saved one when there is one,
// otherwise 88 % of the work area (at least 1200 by 800, at most the work area), centred.
RECT choose_main_window_rect(const RECT& work_area, const std::optional<RECT>& saved);

// "岚途客户端 v" + version + " - Web 控制台".
std::wstring main_window_title();

// Retries of the navigation timer: waiting for the webview to exist, and navigating again after
// a failed load, counted apart so that a slow webview start never counts as a failed load.
struct NavigationRetries {
    static constexpr int kMaxWebViewWaits = 120;
    static constexpr int kMaxLoadRetries = 24;
    int webview_waits = 0;
    int load_retries = 0;
};

}  // namespace ltu
