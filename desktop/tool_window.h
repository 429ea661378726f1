#pragma once
// What the three tool windows (settings, log viewer, port picker) share: each is a fixed-size
// window owned by the main window, centred over it, and open at most once.
#include <string_view>

#include "core/base/win32.h"

namespace ltu {

struct ToolWindowKind {
    const wchar_t* class_name;
    const wchar_t* title;
    int width;   // the whole window, frame and caption included, in device pixels
    int height;
    WNDPROC proc;
};

// Brings the open window of this kind to the front, or creates it over `owner` (owned, not a
// child), centres it over the owner's rectangle and shows it. `open` is the kind's one handle:
// set here, cleared by the window's own WM_DESTROY. Returns the window, or null when it could
// not be created.
HWND open_tool_window(HWND& open, const ToolWindowKind& kind, HWND owner);

// A control of a tool window: WS_CHILD | WS_VISIBLE plus `style`, at (x, y) in client pixels.
HWND add_control(HWND parent, const wchar_t* class_name, const wchar_t* text, DWORD style, int x, int y,
                 int width, int height, int id);

// The window front end's message box: owned by `owner`, titled "岚途". Returns its answer.
int show_message(HWND owner, std::wstring_view text, UINT icon);

// The text of a window or control (GetWindowTextW, any length).
std::wstring window_text(HWND window);

}  // namespace ltu
