/*
 * Runs the main window: its procedure hands each message to a small handler, and those handlers
 * drive the title bar, the webview host, the tray icon and the menus. WM_CREATE builds the
 * children, starts the webview and sets a timer; the timer navigates to the console, and a posted
 * load failure sets it again until the retries are used up. Closing only hides the window to the
 * tray, while the exit command destroys it, and WM_DESTROY then saves its place, cleans up and
 * ends the process. The handles and retry counts are plain globals without a lock because they
 * belong to the window thread; only the version text is shared with another thread.
 */
#include "desktop/main_window.h"

#include <dwmapi.h>

#include "core/base/process_end.h"
#include "core/base/state.h"
#include "core/base/text.h"
#include "desktop/menu_actions.h"
#include "desktop/shell_open.h"
#include "desktop/tray.h"
#include "desktop/webview_host.h"
#include "desktop/window_ids.h"

namespace ltu {

std::mutex gui_latest_version_mutex;
std::string gui_latest_version;

namespace {

// Window-thread state.
HWND main_window = nullptr;
HWND title_bar_window = nullptr;
HWND webview_host_window = nullptr;
HMENU main_menu = nullptr;  // destroyed at WM_DESTROY
// The counts are not set back after a success, so each limit holds for the whole life of the
// window.
NavigationRetries nav_retries;

constexpr UINT kFirstNavigationMs = 1200;
// At this pace 120 waits for the webview last about 60 s, and 24 repeated loads add about 12 s of
// waiting.
constexpr UINT kRetryMs = 500;

struct MenuItem {
    const wchar_t* text;  // null: a separator
    UINT id;
};
// The ids are handled in on_menu_command; a new entry here needs a case there, or choosing it does
// nothing.
constexpr MenuItem kFileMenu[] = {
    {L"设置", IDM_SETTINGS},
    {L"日志查看器", IDM_LOG_VIEWER},
    {L"端口选择器", IDM_PORT_PICKER},
    {nullptr, 0},
    {L"刷新", IDM_REFRESH},
    {L"外部浏览器打开", IDM_OPEN_IN_BROWSER},
    {nullptr, 0},
    {L"最小化到托盘", IDM_MINIMIZE_TO_TRAY},
    {L"退出", IDM_EXIT},
};
constexpr MenuItem kHelpMenu[] = {
    {L"打开官网", IDM_OPEN_WEBSITE},
};

// N is deduced from the array, so a menu table can grow without a separate count.
template <size_t N>
HMENU build_submenu(const MenuItem (&items)[N]) {
    HMENU menu = CreateMenu();
    for (const MenuItem& item : items) {
        if (item.text) AppendMenuW(menu, MF_STRING, item.id, item.text);
        else AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
    return menu;
}

// A submenu appended with MF_POPUP belongs to main_menu, so the one DestroyMenu in on_destroy
// frees the submenus too.
void build_main_menu() {
    main_menu = CreatePopupMenu();
    AppendMenuW(main_menu, MF_POPUP, reinterpret_cast<UINT_PTR>(build_submenu(kFileMenu)), L"文件(&F)");
    AppendMenuW(main_menu, MF_POPUP, reinterpret_cast<UINT_PTR>(build_submenu(kHelpMenu)), L"帮助(&H)");
}

void reload_main_page() {
    // Until the webview exists there is nothing to reload and the command is ignored.
    if (webview2::ICoreWebView2* webview = main_webview()) webview->Reload();
}

// The page's own address when it is a web address, otherwise the console's.
void open_page_in_browser() {
    webview2::ICoreWebView2* webview = main_webview();
    if (!webview) {
        open_in_browser(kConsoleUrl);
        return;
    }
    CoTaskText source;
    if (FAILED(webview->get_Source(source.out()))) return;
    std::wstring address = source.text();
    if (address.empty()) return;
    open_in_browser(is_web_address(address) ? address : std::wstring(kConsoleUrl));
}

LRESULT on_create(HWND hwnd) {
    main_window = hwnd;  // the callbacks that start below may need it before CreateWindowExW returns
    build_main_menu();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // The sizes here are only a start: on_size fits both children to the real client area. The
    // bar's 40 and the host's 760 make up a window of 1200 by 800.
    title_bar_window = CreateWindowExW(0, kTitleBarClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 1200, kTitleBarHeight, hwnd,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTitleBarControlId)), instance, nullptr);
    webview_host_window = CreateWindowExW(0, kWebViewHostClass, L"", WS_CHILD | WS_VISIBLE, 0, kTitleBarHeight, 1200, 760,
                                          hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kWebViewHostControlId)),
                                          instance, nullptr);
    add_tray_icon(hwnd);
    if (webview_host_window) start_main_webview(webview_host_window);
    // The timer is set even when the host window could not be created; on_navigation_timer then
    // finds no webview and uses up its waits.
    SetTimer(hwnd, NAV_TIMER_ID, kFirstNavigationMs, nullptr);
    return 0;
}

void on_destroy(HWND hwnd) {
    // The place is saved first, while the window still has its rectangle.
    remember_main_window_rect(hwnd);
    if (main_menu) {
        DestroyMenu(main_menu);
        main_menu = nullptr;
    }
    // The icon has to go before the process ends, or a dead one would stay in the tray until the
    // mouse passes over it.
    remove_tray_icon();
    close_main_webview();
    PostQuitMessage(0);
    // The whole client ends with its window: the server, the heartbeat and every worker.
    end_process(0);
}

void on_size(HWND hwnd, WPARAM kind) {
    // A minimized window has no useful client size, and laying out to it would collapse both
    // children.
    if (kind == SIZE_MINIMIZED) return;
    RECT client{};
    GetClientRect(hwnd, &client);
    const int w = client.right, h = client.bottom;
    if (title_bar_window) MoveWindow(title_bar_window, 0, 0, w, kTitleBarHeight, TRUE);
    // The host takes what the bar leaves: a client area of 1200 by 800 gives it 1200 by 760 at y =
    // 40. It is moved before fit_main_webview, which is handed the host window.
    if (webview_host_window) MoveWindow(webview_host_window, 0, kTitleBarHeight, w, h - kTitleBarHeight, TRUE);
    fit_main_webview(webview_host_window);
    if (title_bar_window) InvalidateRect(title_bar_window, nullptr, FALSE);
}

void on_min_max_info(HWND hwnd, MINMAXINFO* info) {
    info->ptMinTrackSize = {kMinWidth, kMinHeight};
    MONITORINFO monitor{.cbSize = sizeof(monitor)};
    // Without these values a frameless window would maximize over the taskbar. On a 1920 by 1080
    // monitor with a 40-pixel taskbar at the top, the position becomes (0, 40) and the size 1920
    // by 1040. If the monitor cannot be read, the system's defaults stay.
    if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
        // Relative to the monitor, as the system reads these fields.
        info->ptMaxPosition = {monitor.rcWork.left - monitor.rcMonitor.left, monitor.rcWork.top - monitor.rcMonitor.top};
        info->ptMaxSize = {monitor.rcWork.right - monitor.rcWork.left, monitor.rcWork.bottom - monitor.rcWork.top};
    }
}

// Navigation to the console happens only here: the first time 1.2 s after creation, then at the
// 500 ms ticks that a missing webview or a failed load schedule.
void on_navigation_timer(HWND hwnd) {
    // A window timer repeats until it is killed, so each tick is made a single shot and the next
    // one is set only when needed.
    KillTimer(hwnd, NAV_TIMER_ID);
    if (webview2::ICoreWebView2* webview = main_webview()) {
        webview->Navigate(kConsoleUrl);
        return;
    }
    // Once the waits are used up the timer stays off, and no message is shown from here.
    if (nav_retries.webview_waits < NavigationRetries::kMaxWebViewWaits) {
        ++nav_retries.webview_waits;
        SetTimer(hwnd, NAV_TIMER_ID, kRetryMs, nullptr);
    }
}

// Said once: after it, neither a failed load nor the server's failure says it again.
void report_console_unavailable(HWND hwnd) {
    if (main_page_loaded()) return;
    // Marked before the box opens because MessageBoxW runs its own message loop: a second failure
    // message handled in that loop would otherwise open another box. The mark also ends the
    // retries in on_navigation_failed.
    mark_main_page_loaded();
    MessageBoxW(hwnd,
                L"本地 Web 服务启动失败，可能是端口 5588 被其他程序或旧版客户端占用。\n\n请关闭旧版客户端后重新启动程序。",
                L"岚途", MB_ICONWARNING);
}

void on_navigation_failed(HWND hwnd) {
    if (main_page_loaded()) return;
    // The first 24 failures each schedule another load; the 25th, or a failure without a webview,
    // goes to the report.
    if (main_webview() && nav_retries.load_retries < NavigationRetries::kMaxLoadRetries) {
        ++nav_retries.load_retries;
        SetTimer(hwnd, NAV_TIMER_ID, kRetryMs, nullptr);
        return;
    }
    report_console_unavailable(hwnd);
}

void on_tray_notify(HWND hwnd, LPARAM mouse) {
    switch (LOWORD(mouse)) {
    case WM_LBUTTONDBLCLK:
        // SW_SHOW undoes the hiding to the tray and SW_RESTORE a minimized state; the window may
        // be in either.
        ShowWindow(hwnd, SW_SHOW);
        ShowWindow(hwnd, SW_RESTORE);
        SetForegroundWindow(hwnd);
        break;
    case WM_RBUTTONUP:
        show_tray_menu_from_icon(hwnd);
        break;
    default:
        break;
    }
}

void on_update_found() {
    std::string version;
    {
        // Only the copy is made under the lock, so the update thread never waits for the balloon.
        std::lock_guard<std::mutex> lock(gui_latest_version_mutex);
        version = gui_latest_version;
    }
    if (version.empty()) return;
    show_tray_balloon(L"岚途更新提醒", L"发现新版本 v" + utf8_to_wide(version) + L"，可前往网页控制台或官网更新。");
}

void on_title_bar_button(HWND hwnd, WPARAM button) {
    switch (button) {
    case 2: reload_main_page(); break;
    // ShowWindow sends no WM_SYSCOMMAND, so this does not run into the SC_MINIMIZE case below,
    // which hides to the tray.
    case 3: ShowWindow(hwnd, SW_MINIMIZE); break;  // to the taskbar, not the tray
    case 4: ShowWindow(hwnd, IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE); break;
    // WM_CLOSE only hides the window, so this button leaves the client running.
    case 5: SendMessageW(hwnd, WM_CLOSE, 0, 0); break;
    default: break;
    }
}

void on_title_bar_menu(HWND hwnd) {
    if (!main_menu) return;
    POINT at{};
    GetCursorPos(&at);
    // A popup menu whose owner is not in the foreground does not close when the user clicks
    // elsewhere.
    SetForegroundWindow(hwnd);
    // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND, so the command is passed
    // on by hand. TPM_BOTTOMALIGN puts the menu above the cursor.
    UINT command = static_cast<UINT>(
        TrackPopupMenu(main_menu, TPM_RETURNCMD | TPM_BOTTOMALIGN, at.x, at.y, 0, hwnd, nullptr));
    if (command != 0) on_menu_command(hwnd, command);  // 0: dismissed
}

}  // namespace

HWND main_window_handle() { return main_window; }
HWND title_bar_handle() { return title_bar_window; }

void hide_to_tray(HWND window) {
    ShowWindow(window, SW_HIDE);
    show_tray_balloon(L"岚途客户端", L"程序已最小化到托盘，双击托盘图标可恢复。");
}

// Reached both from WM_COMMAND and directly from the title bar's menu; an unknown id is ignored.
void on_menu_command(HWND window, UINT id) {
    switch (id) {
    case IDM_REFRESH: reload_main_page(); break;
    case IDM_OPEN_IN_BROWSER: open_page_in_browser(); break;
    case IDM_MINIMIZE_TO_TRAY: hide_to_tray(window); break;
    case IDM_EXIT: DestroyWindow(window); break;  // WM_DESTROY saves the place first
    case IDM_OPEN_WEBSITE: open_in_browser(utf8_to_wide(public_site_url)); break;
    case IDM_SETTINGS: open_settings_window_from_menu(window); break;
    case IDM_LOG_VIEWER: open_log_viewer_from_menu(window); break;
    case IDM_PORT_PICKER: open_port_picker_from_menu(window); break;
    default: break;
    }
}

LRESULT CALLBACK main_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CREATE: return on_create(hwnd);
    case WM_DESTROY: on_destroy(hwnd); return 0;
    case WM_SIZE: on_size(hwnd, wp); return 0;
    case WM_CLOSE: hide_to_tray(hwnd); return 0;
    // Claims the background as erased: the bar and the host cover the client area, so a fill
    // behind them would be wasted.
    case WM_ERASEBKGND: return 1;
    case WM_GETMINMAXINFO: on_min_max_info(hwnd, reinterpret_cast<MINMAXINFO*>(lp)); return 0;
    // wp is true when the frame is measured again, as SWP_FRAMECHANGED in create_main_window makes
    // happen. Returning 0 then leaves the proposed window rectangle as the client area.
    case WM_NCCALCSIZE:
        if (wp) return 0;  // the client area is the whole window: no frame, no caption
        break;
    // The default handling of this message and of WM_NCACTIVATE would draw a standard frame over
    // the client area, which reaches the window's edges. Returning 1 for WM_NCACTIVATE still lets
    // the activation change go on.
    case WM_NCPAINT: return 0;
    case WM_NCACTIVATE: return 1;
    case WM_COMMAND: on_menu_command(hwnd, LOWORD(wp)); return 0;
    case WM_SYSCOMMAND:
        if (wp == SC_MINIMIZE) {
            hide_to_tray(hwnd);
            return 0;
        }
        break;
    case WM_TIMER:
        if (wp == NAV_TIMER_ID) {
            on_navigation_timer(hwnd);
            return 0;
        }
        break;
    case WM_TRAY_NOTIFY: on_tray_notify(hwnd, lp); return 0;
    case WM_APP_UPDATE_FOUND: on_update_found(); return 0;
    case WM_APP_TITLEBAR_BUTTON: on_title_bar_button(hwnd, wp); return 0;
    case WM_APP_TITLEBAR_MENU: on_title_bar_menu(hwnd); return 0;
    case WM_APP_NAV_FAILED: on_navigation_failed(hwnd); return 0;
    case WM_APP_CONSOLE_BIND_FAILED: report_console_unavailable(hwnd); return 0;  // no retry can help
    case WM_APP_TRAY_MENU_READY: show_fetched_tray_menu(hwnd, lp); return 0;
    default:
        // This message's number is known only at run time, so it cannot be a case label. The test
        // for 0 keeps WM_NULL from matching when there is no number.
        if (msg != 0 && msg == taskbar_created_message()) {
            handle_taskbar_created();
            return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

RECT choose_main_window_rect(const RECT& work_area, const std::optional<RECT>& saved) {
    if (saved) return *saved;
    const LONG W = work_area.right - work_area.left, H = work_area.bottom - work_area.top;
    LONG width = static_cast<LONG>(W * 0.88), height = static_cast<LONG>(H * 0.88);
    // The work area is applied last and so wins over the minimum. An area of 1920 by 1040 gives
    // 1689 by 915 at (115, 62); in one of 1366 by 728 the height of 640 is raised to 800 and then
    // cut to 728.
    width = std::min(std::max(width, LONG{1200}), W);
    height = std::min(std::max(height, LONG{800}), H);
    const LONG left = work_area.left + (W - width) / 2, top = work_area.top + (H - height) / 2;
    return {left, top, left + width, top + height};
}

std::wstring main_window_title() { return L"岚途客户端 v" + client_version_w + L" - Web 控制台"; }

HWND create_main_window() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT r = choose_main_window_rect(work, saved_main_window_rect());
    // No WS_VISIBLE, so the window stays hidden until the caller shows it. WS_THICKFRAME keeps it
    // resizable although its frame is never drawn.
    HWND hwnd = CreateWindowExW(WS_EX_APPWINDOW, kMainWindowClass, main_window_title().c_str(),
                                WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_THICKFRAME, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) {
        // WM_CREATE may already have stored the handle of a window whose creation then failed.
        main_window = nullptr;
        return nullptr;
    }
    main_window = hwnd;
    // The creation measured the client area with the default frame; measure it again frameless.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    DWORD corners = 2;  // DWMWCP_ROUND; older systems keep square corners
    (void)DwmSetWindowAttribute(hwnd, 33 /* DWMWA_WINDOW_CORNER_PREFERENCE */, &corners, sizeof(corners));
    return hwnd;
}

}  // namespace ltu
