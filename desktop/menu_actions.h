#pragma once
// The points where the main window reaches the tool windows, the tray menu and the window files
// (lib\winpos, lib\zoom), each in one place.
#include <optional>

#include "core/base/win32.h"

namespace ltu {

void open_settings_window_from_menu(HWND owner);
void open_log_viewer_from_menu(HWND owner);
void open_port_picker_from_menu(HWND owner);

// The tray icon's context menu (right button): its tunnel list is fetched off the window thread,
// which then gets WM_APP_TRAY_MENU_READY; that message's lParam goes to show_fetched_tray_menu.
void show_tray_menu_from_icon(HWND owner);
void show_fetched_tray_menu(HWND owner, LPARAM content);

// The main window's remembered rectangle (left, top, right, bottom), when there is one.
std::optional<RECT> saved_main_window_rect();
// Remembers the main window's rectangle before the window goes away.
void remember_main_window_rect(HWND window);

// The remembered zoom factor of the main page, 1.0 when none is remembered.
double saved_zoom_factor();
// Remembers a zoom factor that the page reported.
void remember_zoom_factor(double factor);

}  // namespace ltu
