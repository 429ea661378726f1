#pragma once
// Popup windows: a page's request for a new window becomes a window of the program with a
// webview of its own. Window thread only.
#include "desktop/com_ref.h"

namespace ltu {

inline constexpr int kPopupWidth = 960;
inline constexpr int kPopupHeight = 680;
// More popups than this at once are refused (the request is handled and nothing opens).
inline constexpr int kMaxPopups = 8;

// The handler that turns new-window requests into popups; registered on every webview.
ComRef<webview2::ICoreWebView2NewWindowRequestedEventHandler> make_new_window_handler();

// The popup window procedure (class LTUWebViewPopup).
LRESULT CALLBACK popup_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Where a popup goes: centred over the main window, kept inside the work area.
POINT place_popup(const RECT& main_window, const RECT& work_area);

}  // namespace ltu
