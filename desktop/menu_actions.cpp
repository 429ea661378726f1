#include "desktop/menu_actions.h"

namespace ltu {

// The tool windows plug in here (each opens at most once, owned by `owner`).
void open_settings_window_from_menu(HWND) {}
void open_log_viewer_from_menu(HWND) {}
void open_port_picker_from_menu(HWND) {}

void show_tray_menu_from_icon(HWND) {}

std::optional<RECT> saved_main_window_rect() { return std::nullopt; }
void remember_main_window_rect(HWND) {}

double saved_zoom_factor() { return 1.0; }
void remember_zoom_factor(double) {}

}  // namespace ltu
