#include "desktop/settings_window.h"

#include <optional>
#include <string>

#include "core/base/config.h"
#include "core/base/text.h"
#include "desktop/autostart.h"
#include "desktop/tool_window.h"
#include "desktop/window_files.h"

namespace ltu {
namespace {

LRESULT CALLBACK settings_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

const ToolWindowKind kSettingsKind{L"LTUSettings", L"岚途 - 设置", 380, 258, settings_proc};
HWND settings_window = nullptr;

// The edit's text is read into this many characters, its terminating NUL included.
constexpr int kPortTextLimit = 63;

// A port typed into the field, written the way frpc reads it (no leading zeros); nothing unless
// it is a whole number from 1 to 65535.
std::optional<std::string> port_setting(const std::string& text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return std::to_string(value);
}

std::wstring with_error_code(const wchar_t* text, unsigned long code) {
    return std::wstring(text) + L"，错误码: " + std::to_wstring(code);
}

void on_create(HWND window) {
    add_control(window, L"STATIC", L"本地端口:", 0, 26, 34, 90, 22, 0);
    std::string port = read_config_value("local_port");
    add_control(window, L"EDIT", port.empty() ? L"25565" : utf8_to_wide(port).c_str(),
                WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL, 126, 32, 110, 24, kSettingsPortEdit);
    HWND box = add_control(window, L"BUTTON", L"开机自动启动", BS_AUTOCHECKBOX, 26, 72, 170, 22,
                           kSettingsAutostartBox);
    SendMessageW(box, BM_SETCHECK, autostart_enabled() ? BST_CHECKED : BST_UNCHECKED, 0);
    add_control(window, L"STATIC", L"界面缩放:", 0, 26, 104, 90, 22, 0);
    add_control(window, L"BUTTON", L"100%", WS_TABSTOP, 118, 102, 52, 24, kSettingsZoom100);
    add_control(window, L"BUTTON", L"125%", WS_TABSTOP, 176, 102, 52, 24, kSettingsZoom125);
    add_control(window, L"BUTTON", L"150%", WS_TABSTOP, 234, 102, 52, 24, kSettingsZoom150);
    add_control(window, L"BUTTON", L"保存", WS_TABSTOP, 118, 148, 84, 32, kSettingsSave);
    add_control(window, L"BUTTON", L"取消", WS_TABSTOP, 216, 148, 84, 32, kSettingsCancel);
}

// Saves the port and the autostart choice and closes the window; on any failure it says why,
// leaves the window open and keeps "设置已保存" for a save that really happened.
void on_save(HWND window) {
    wchar_t typed[kPortTextLimit] = {};
    GetDlgItemTextW(window, kSettingsPortEdit, typed, kPortTextLimit);
    std::string text = trim_blanks(wide_to_utf8(typed));
    // An empty field keeps config.ini's port as it is.
    if (!text.empty()) {
        std::optional<std::string> port = port_setting(text);
        if (!port) {
            show_message(window, L"本地端口必须是 1 到 65535 之间的整数，设置未保存。", MB_ICONWARNING);
            return;
        }
        if (DWORD error = write_config_value("local_port", *port); error != 0) {
            show_message(window, with_error_code(L"无法写入 config.ini，设置未保存", error), MB_ICONERROR);
            return;
        }
    }
    bool autostart = SendDlgItemMessageW(window, kSettingsAutostartBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (LONG error = set_autostart(autostart); error != ERROR_SUCCESS) {
        const wchar_t* what = text.empty() ? L"无法更改开机自动启动" : L"本地端口已保存，但无法更改开机自动启动";
        show_message(window, with_error_code(what, static_cast<unsigned long>(error)), MB_ICONERROR);
        return;
    }
    show_message(window, L"设置已保存。\n本地端口将在下次启动隧道时生效。", MB_ICONINFORMATION);
    DestroyWindow(window);
}

void on_command(HWND window, int id) {
    switch (id) {
    case kSettingsSave: on_save(window); break;
    case kSettingsCancel: DestroyWindow(window); break;
    // The zoom buttons act at once, without "保存".
    case kSettingsZoom100: set_zoom(1.0); break;
    case kSettingsZoom125: set_zoom(1.25); break;
    case kSettingsZoom150: set_zoom(1.5); break;
    default: break;
    }
}

LRESULT CALLBACK settings_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CREATE: on_create(window); return 0;
    case WM_COMMAND: on_command(window, LOWORD(wparam)); return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_DESTROY: settings_window = nullptr; return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

void open_settings_window(HWND owner) { open_tool_window(settings_window, kSettingsKind, owner); }

}  // namespace ltu
