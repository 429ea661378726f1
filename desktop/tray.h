#pragma once
// The main window's notification-area icon: shown while the window lives, its mouse messages
// come to the window as WM_TRAY_NOTIFY, balloons for notices.
#include <string>

#include "core/base/win32.h"

namespace ltu {

void add_tray_icon(HWND owner);
void remove_tray_icon();
// A balloon on the icon; the stored icon record is not changed by it.
void show_tray_balloon(const std::wstring& title, const std::wstring& text);

}  // namespace ltu
