/*
 * Passes each call from the main window straight to the module that does the work and keeps no
 * state of its own. Only the saved rectangle is reshaped on the way, from a success flag and an
 * out parameter into an optional.
 */
#include "desktop/menu_actions.h"

#include "desktop/log_viewer.h"
#include "desktop/port_picker.h"
#include "desktop/settings_window.h"
#include "desktop/tray_menu.h"
#include "desktop/window_files.h"

namespace ltu {

void open_settings_window_from_menu(HWND owner) { open_settings_window(owner); }
void open_log_viewer_from_menu(HWND owner) { open_log_viewer(owner); }
void open_port_picker_from_menu(HWND owner) { open_port_picker(owner); }

void show_tray_menu_from_icon(HWND owner) { request_tray_menu(owner); }
void show_fetched_tray_menu(HWND owner, LPARAM content) { show_tray_menu(owner, content); }

std::optional<RECT> saved_main_window_rect() {
    RECT rect{};
    // A failed read gives nullopt, so the zeroed rectangle is not mistaken for a remembered one.
    if (!read_window_placement(rect)) return std::nullopt;
    return rect;
}

void remember_main_window_rect(HWND window) { save_window_placement(window); }

double saved_zoom_factor() { return read_zoom(); }
void remember_zoom_factor(double factor) { save_zoom(factor); }

}  // namespace ltu
