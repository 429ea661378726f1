#pragma once
// Every name that windows and threads of the desktop front end share: window classes, messages,
// menu and control ids, timers. Each says who posts or sends it and who handles it.
#include "core/base/win32.h"

namespace ltu {

// --- Window classes (registered once by gui_main).
inline constexpr const wchar_t* kMainWindowClass = L"LTUClientGUI";      // the main window; a second start looks for it
inline constexpr const wchar_t* kWebViewHostClass = L"LTUWebViewHost";   // child 2003, parent of the WebView2 control
inline constexpr const wchar_t* kTitleBarClass = L"LTUTitleBar";         // child 2004, the self-drawn title bar
inline constexpr const wchar_t* kPopupWindowClass = L"LTUWebViewPopup";  // a page's request for a new window
inline constexpr const wchar_t* kSettingsClass = L"LTUSettings";
inline constexpr const wchar_t* kLogViewerClass = L"LTULogs";
inline constexpr const wchar_t* kPortPickerClass = L"LTUPorts";

// --- Messages to the main window.
inline constexpr UINT WM_APP_UPDATE_FOUND = WM_APP + 20;     // update worker → main window (posted): show the update balloon
inline constexpr UINT WM_APP_TITLEBAR_BUTTON = WM_APP + 21;  // title bar → main window (sent): wParam is the button 2..5
inline constexpr UINT WM_APP_TITLEBAR_MENU = WM_APP + 22;    // title bar → main window (sent): show main_menu
inline constexpr UINT WM_APP_NAV_FAILED = WM_APP + 23;       // navigation handler → main window (posted): a load failed
inline constexpr UINT WM_APP_TRAY_MENU_READY = WM_APP + 24;  // tray list fetch → main window (posted): lParam owns a TrayMenuContent
inline constexpr UINT WM_APP_CONSOLE_BIND_FAILED = WM_APP + 25;  // web server thread → main window (posted): port 5588 taken
inline constexpr UINT WM_TRAY_NOTIFY = WM_USER + 100;        // shell → main window: lParam is the mouse message

// --- Ids.
inline constexpr UINT TRAY_ICON_ID = 1001;        // the one notification-area icon of the main window
inline constexpr UINT_PTR NAV_TIMER_ID = 1;       // main window timer: navigate the webview to the console
inline constexpr int kWebViewHostControlId = 2003;
inline constexpr int kTitleBarControlId = 2004;

// Tray menu commands (TrackPopupMenu returns them; 0 means dismissed). A tunnel item's id is
// IDM_TRAY_TUNNEL_BASE plus its index in the menu's tunnel list.
enum TrayCommand : UINT {
    IDM_TRAY_SHOW = 1002,
    IDM_TRAY_EXIT = 1003,
    IDM_TRAY_START_ALL = 1004,
    IDM_TRAY_STOP_ALL = 1005,
    IDM_TRAY_TUNNEL_BASE = 10050,
};

// Menu commands. They start at 40001, clear of the system's own ids and of the control ids.
enum MenuCommand : UINT {
    IDM_REFRESH = 40001,
    IDM_OPEN_IN_BROWSER = 40002,
    IDM_MINIMIZE_TO_TRAY = 40003,
    IDM_EXIT = 40004,
    IDM_OPEN_WEBSITE = 40005,
    IDM_SETTINGS = 40006,
    IDM_LOG_VIEWER = 40007,
    IDM_PORT_PICKER = 40008,
};

// The address the main webview shows: the web console that start-up runs.
inline constexpr const wchar_t* kConsoleUrl = L"http://localhost:5588/";

}  // namespace ltu
