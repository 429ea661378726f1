#pragma once
// The main window's notification-area icon: shown while the window lives, its mouse messages
// come to the window as WM_TRAY_NOTIFY, balloons for notices. It comes back when the shell
// starts again (handle_taskbar_created).
#include <string>

#include "core/base/win32.h"

namespace ltu {

void add_tray_icon(HWND owner);
void remove_tray_icon();
// A balloon on the icon, from any thread; the stored icon record is not changed by it. Each
// balloon is also written as one line to standard output, which a window start leaves without a
// console: "[托盘提醒] TITLE: TEXT".
void show_tray_balloon(const std::wstring& title, const std::wstring& text);

// The shell's "TaskbarCreated" message (registered once), or 0 when it could not be registered.
UINT taskbar_created_message();
// The shell started again (or the display's DPI changed): the icon is shown again.
void handle_taskbar_created();

}  // namespace ltu
