#include "desktop/tray.h"

#include <shellapi.h>

#include "desktop/window_ids.h"

namespace ltu {
namespace {

NOTIFYICONDATAW tray_icon_data{};  // window thread only; hWnd null while no icon is shown

template <size_t N>
void copy_text(wchar_t (&field)[N], const std::wstring& text) {
    lstrcpynW(field, text.c_str(), static_cast<int>(N));
}

}  // namespace

void add_tray_icon(HWND owner) {
    tray_icon_data = NOTIFYICONDATAW{
        .cbSize = sizeof(NOTIFYICONDATAW),
        .hWnd = owner,
        .uID = TRAY_ICON_ID,
        .uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP,
        .uCallbackMessage = WM_TRAY_NOTIFY,
        .hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101)),  // shared: not destroyed
    };
    copy_text(tray_icon_data.szTip, L"岚途客户端");
    if (!Shell_NotifyIconW(NIM_ADD, &tray_icon_data)) tray_icon_data.hWnd = nullptr;
}

void remove_tray_icon() {
    if (!tray_icon_data.hWnd) return;
    Shell_NotifyIconW(NIM_DELETE, &tray_icon_data);
    tray_icon_data.hWnd = nullptr;
}

void show_tray_balloon(const std::wstring& title, const std::wstring& text) {
    if (!tray_icon_data.hWnd) return;
    NOTIFYICONDATAW balloon = tray_icon_data;  // a copy: the balloon never sticks to the record
    balloon.uFlags = NIF_INFO;
    balloon.dwInfoFlags = NIIF_INFO;
    copy_text(balloon.szInfoTitle, title);
    copy_text(balloon.szInfo, text);
    Shell_NotifyIconW(NIM_MODIFY, &balloon);
}

}  // namespace ltu
