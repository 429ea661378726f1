#pragma once
// The self-drawn title bar (class LTUTitleBar, child 2004 of the main window): the menu and reload
// buttons, the icon and title, the number of running tunnels, minimise, maximise/restore and close.
// Clicks go to the main window as WM_APP_TITLEBAR_MENU and WM_APP_TITLEBAR_BUTTON; dragging the
// empty part moves the window. Window thread only; the paint takes no lock.
#include "core/base/win32.h"

namespace ltu {

LRESULT CALLBACK title_bar_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// The bar's area under a point of a client area w wide and h high: 1 menu, 2 reload,
// 3 minimise, 4 maximise/restore, 5 close, 0 the caption (dragging moves the window).
int title_bar_area_at(int w, int h, int x, int y);

}  // namespace ltu
