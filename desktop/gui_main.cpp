#include "desktop/gui_main.h"

#include <atomic>
#include <thread>

#include <objbase.h>

#include "core/base/win32.h"
#include "desktop/main_window.h"
#include "desktop/popup_window.h"
#include "desktop/background_workers.h"
#include "desktop/title_bar.h"
#include "desktop/webview2_runtime.h"
#include "desktop/window_ids.h"
#include "webconsole/web_ui.h"

namespace ltu {
namespace {

std::atomic<bool> window_thread_started{false};
// A failed bind of the web console is told to this window once it exists. The server thread sets
// console_bind_failed before it reads the window, the window thread sets the window before it
// reads the flag: at least one of them posts (twice is harmless).
std::atomic<HWND> bind_failure_window{nullptr};
std::atomic<bool> console_bind_failed{false};

void tell_window_of_bind_failure(HWND window) {
    if (window) PostMessageW(window, WM_APP_CONSOLE_BIND_FAILED, 0, 0);
}

// The web console that the window shows, started before anything else of the window: the page
// is there as soon as the window navigates, whatever the service link and the login still do.
void web_server_thread() {
    (void)ltu_web_ui();
    if (web_console_bind_failed()) {
        console_bind_failed = true;
        tell_window_of_bind_failure(bind_failure_window.load());
    }
}

// Set when the window thread ends without a window: the main thread then goes its own way.
HANDLE window_gave_up = CreateEventW(nullptr, TRUE, FALSE, nullptr);

void register_window_classes() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(101));
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    const WNDCLASSW classes[] = {
        {.style = CS_HREDRAW | CS_VREDRAW, .lpfnWndProc = main_window_proc, .hInstance = instance, .hIcon = icon,
         .hCursor = arrow, .hbrBackground = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH)),
         .lpszClassName = kMainWindowClass},
        {.lpfnWndProc = DefWindowProcW, .hInstance = instance, .hCursor = arrow, .lpszClassName = kWebViewHostClass},
        {.lpfnWndProc = title_bar_proc, .hInstance = instance, .hCursor = arrow, .lpszClassName = kTitleBarClass},
        {.lpfnWndProc = popup_window_proc, .hInstance = instance, .hIcon = icon, .hCursor = arrow,
         .lpszClassName = kPopupWindowClass},
    };
    for (const WNDCLASSW& wc : classes) RegisterClassW(&wc);
}

// The window thread's single-threaded COM apartment, left when gui_main returns. When it cannot be
// entered, WebView2's own error reports it.
class ComApartment {
public:
    ComApartment() : entered_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() { if (entered_) CoUninitialize(); }

private:
    bool entered_;
};

}  // namespace

int gui_main() {
    ComApartment apartment;
    // The process's one server: start-up's own call later waits on this one.
    open_browser_on_start = false;
    web_console_kept_for_window = true;
    std::thread(web_server_thread).detach();
    if (!webview2_runtime_present() && !offer_webview2_runtime()) {
        return 1;  // no desktop to ask on, so none to show a window on either
    }
    register_window_classes();
    HWND window = create_main_window();
    if (!window) {
        MessageBoxW(nullptr, L"创建窗口失败", L"岚途", MB_ICONERROR);
        return 1;
    }
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    bind_failure_window = window;
    if (console_bind_failed) tell_window_of_bind_failure(window);
    start_background_workers(window);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

void start_window_thread() {
    window_thread_started = true;
    std::thread([] {
        gui_main();
        SetEvent(window_gave_up);
    }).detach();
}

void wait_while_window_runs() {
    if (!window_thread_started) return;
    WaitForSingleObject(window_gave_up, INFINITE);
}

}  // namespace ltu
