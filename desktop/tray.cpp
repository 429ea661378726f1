#include "desktop/tray.h"

#include <shellapi.h>

#include <iostream>
#include <mutex>

#include "core/base/process_end.h"
#include "core/base/state.h"
#include "core/base/text.h"
#include "desktop/window_ids.h"

namespace ltu {
namespace {

// Written by the window thread (add, remove, the shell's restart), copied by balloons from any
// thread; hWnd is null while no icon is wanted.
std::mutex tray_mutex;
NOTIFYICONDATAW tray_icon_data{};

template <size_t N>
void copy_text(wchar_t (&field)[N], const std::wstring& text) {
    lstrcpynW(field, text.c_str(), static_cast<int>(N));
}

}  // namespace

void add_tray_icon(HWND owner) {
    NOTIFYICONDATAW data{
        .cbSize = sizeof(NOTIFYICONDATAW),
        .hWnd = owner,
        .uID = TRAY_ICON_ID,
        .uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP,
        .uCallbackMessage = WM_TRAY_NOTIFY,
        .hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101)),  // shared: not destroyed
    };
    copy_text(data.szTip, L"岚途客户端 v" + client_version_w);
    {
        std::lock_guard<std::mutex> lock(tray_mutex);
        tray_icon_data = data;
    }
    // Without a shell there is no icon; the window works on and the shell's start brings it.
    (void)Shell_NotifyIconW(NIM_ADD, &data);
    // Every end of the client takes the icon away first, not only the window's own (an update's
    // hand-off ends the client from other threads): the shell would keep a dead icon until the
    // pointer passes over it.
    set_before_end(remove_tray_icon);
}

void remove_tray_icon() {
    NOTIFYICONDATAW data;
    {
        std::lock_guard<std::mutex> lock(tray_mutex);
        if (!tray_icon_data.hWnd) return;
        data = tray_icon_data;
        tray_icon_data.hWnd = nullptr;
    }
    (void)Shell_NotifyIconW(NIM_DELETE, &data);
}

void show_tray_balloon(const std::wstring& title, const std::wstring& text) {
    NOTIFYICONDATAW balloon;
    {
        std::lock_guard<std::mutex> lock(tray_mutex);
        if (!tray_icon_data.hWnd) return;
        balloon = tray_icon_data;  // a copy: the balloon never sticks to the record
    }
    balloon.uFlags |= NIF_INFO;
    balloon.dwInfoFlags = NIIF_INFO;
    copy_text(balloon.szInfoTitle, title);
    copy_text(balloon.szInfo, text);
    (void)Shell_NotifyIconW(NIM_MODIFY, &balloon);
    std::cout << "[托盘提醒] " + wide_to_utf8(title) + ": " + wide_to_utf8(text) + "\n" << std::flush;
}

UINT taskbar_created_message() {
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

void handle_taskbar_created() {
    NOTIFYICONDATAW data;
    {
        std::lock_guard<std::mutex> lock(tray_mutex);
        if (!tray_icon_data.hWnd) return;
        data = tray_icon_data;
    }
    // The message comes on DPI changes too, when the icon still exists: modify first.
    if (!Shell_NotifyIconW(NIM_MODIFY, &data)) (void)Shell_NotifyIconW(NIM_ADD, &data);
}

}  // namespace ltu
