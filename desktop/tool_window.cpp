/*
 * Opens the client's fixed-size tool windows and supplies the helpers they are built from.
 * open_tool_window raises the window its handle already names, or registers the class, creates the
 * window hidden, centres it and shows it, in that order. The caller's handle is the record of what
 * is open, so each kind of window needs a handle of its own.
 */
#include "desktop/tool_window.h"

#include <string>

namespace ltu {
namespace {

constexpr int kIconResource = 101;

void register_kind(const ToolWindowKind& kind) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = kind.proc;
    wc.hInstance = instance;
    // Absent from programs without the client's resources (the tests): then no icon.
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kind.class_name;
    // A second registration fails with ERROR_CLASS_ALREADY_EXISTS, which is what we want.
    (void)RegisterClassW(&wc);
}

// An owner reaching from 100 to 900 and a window 300 wide give left = 100 + (800 - 300) / 2 = 350.
// A window wider than its owner sticks out equally on both sides.
void centre_over(HWND window, HWND owner) {
    RECT own{}, outer{};
    if (!GetWindowRect(owner, &outer) || !GetWindowRect(window, &own)) return;
    int width = own.right - own.left;
    int height = own.bottom - own.top;
    int left = outer.left + ((outer.right - outer.left) - width) / 2;
    int top = outer.top + ((outer.bottom - outer.top) - height) / 2;
    SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

}  // namespace

HWND open_tool_window(HWND& open, const ToolWindowKind& kind, HWND owner) {
    if (open != nullptr && IsWindow(open)) {
        SetForegroundWindow(open);
        return open;
    }
    register_kind(kind);
    // WS_CAPTION | WS_SYSMENU without a sizing frame or minimise and maximise boxes: fixed size.
    open = CreateWindowExW(0, kind.class_name, kind.title, WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT,
                           kind.width, kind.height, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (open == nullptr) return nullptr;
    // Done while the window is still hidden, so it does not jump on the screen.
    if (owner != nullptr) centre_over(open, owner);
    ShowWindow(open, SW_SHOW);
    UpdateWindow(open);
    return open;
}

HWND add_control(HWND parent, const wchar_t* class_name, const wchar_t* text, DWORD style, int x, int y,
                 int width, int height, int id) {
    return CreateWindowExW(0, class_name, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

int show_message(HWND owner, std::wstring_view text, UINT icon) {
    // The view need not end in a null character, so a terminated copy is made for the call.
    return MessageBoxW(owner, std::wstring(text).c_str(), L"岚途", icon);
}

std::wstring window_text(HWND window) {
    int length = GetWindowTextLengthW(window);
    if (length <= 0) return {};
    // One character more for the terminator, which the resize below cuts off again.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return text;
}

}  // namespace ltu
