/*
 * Brings up the main WebView2 page in a host window and looks after it until the window closes.
 * The start is a chain of callbacks: start_main_webview asks for an environment, its callback asks
 * for a controller, and that one's callback takes the webview, attaches the handlers, restores the
 * zoom and shows the page. Until the chain has finished, the accessors can return null. The
 * callbacks and the public functions share the references and flags below. A failure in the chain
 * shows a box and opens the console in the browser instead.
 */
#include "desktop/webview_host.h"

#include <algorithm>
#include <string>

#include "desktop/main_window.h"
#include "desktop/menu_actions.h"
#include "desktop/popup_window.h"
#include "desktop/shell_open.h"
#include "desktop/webview2_loader.h"
#include "desktop/webview2_runtime.h"
#include "desktop/window_files.h"
#include "desktop/window_ids.h"

namespace ltu {

using namespace webview2;

namespace {

// Window-thread state: every WebView2 callback runs on the window thread, so none needs a lock.
ComRef<ICoreWebView2Environment> environment;
ComRef<ICoreWebView2Controller> controller;
ComRef<ICoreWebView2> webview;
// Goes true at the first successful navigation or through mark_main_page_loaded, and is never
// cleared here, so a later failed navigation is not reported.
bool page_loaded = false;
// The last factor restored or reported by the runtime; the next Ctrl+plus or Ctrl+minus step
// starts from it.
double zoom_factor = 1.0;
RECT fullscreen_saved_rect{};  // all zero: full screen is off
bool browser_exit_reported = false;

const wchar_t* const kBoxTitle = L"岚途";

void warn(const wchar_t* text) { MessageBoxW(nullptr, text, kBoxTitle, MB_ICONWARNING); }

// The environment could not be made: say why, then show the console in the browser.
HRESULT report_environment_failure(HRESULT error) {
    // The registration decides the message: an installed runtime that fails needs repair, while a
    // missing one gets the offer of the download page.
    if (webview2_runtime_present()) {
        warn(L"WebView2 运行库初始化失败（已安装但无法创建环境）。\n可尝试重新安装 WebView2 Runtime 或检查系统更新。");
    } else if (MessageBoxW(nullptr,
                           L"WebView2 运行库不可用。\n\n安装后即可正常使用图形界面。\n\n是否打开官方下载页面进行安装？\n"
                           L"（安装完成后请重新启动本程序）",
                           kBoxTitle, MB_YESNO | MB_ICONWARNING) == IDYES) {
        open_in_browser(webview2_download_page());
    }
    // Opened whatever the answer was, so after Yes the browser gets two pages: the download page
    // and the console.
    open_in_browser(kConsoleUrl);
    return error;
}

void report_webview_failure(const wchar_t* text) {
    warn(text);
    open_in_browser(kConsoleUrl);
}

class NavigationCompletedCallback final : public ComHandler<ICoreWebView2NavigationCompletedEventHandler> {
public:
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) override {
        BOOL success = FALSE;
        if (args) (void)args->get_IsSuccess(&success);  // unread stays FALSE: a failure
        if (success) {
            page_loaded = true;
        } else if (!page_loaded) {
            // Posted, not handled here, so this callback returns to the runtime before the window
            // reacts.
            if (HWND main = main_window_handle()) PostMessageW(main, WM_APP_NAV_FAILED, 0, 0);
        }
        return S_OK;
    }
};

// Runs for changes from the keys, the settings window and the runtime itself, which keeps
// zoom_factor and the remembered value in step with what the page shows.
class ZoomChangedCallback final : public ComHandler<ICoreWebView2ZoomFactorChangedEventHandler> {
public:
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, IUnknown*) override {
        double factor = 1.0;
        if (sender) (void)sender->get_ZoomFactor(&factor);  // unset stays 1.0
        zoom_factor = factor;
        remember_zoom_factor(factor);
        return S_OK;
    }
};

class AcceleratorCallback final : public ComHandler<ICoreWebView2AcceleratorKeyPressedEventHandler> {
public:
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) override {
        if (!args) return S_OK;
        COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
        UINT key = 0;
        // Acting on key-down only makes one press count once; its key-up would otherwise toggle
        // full screen straight back.
        if (FAILED(args->get_KeyEventKind(&kind)) || kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN) return S_OK;
        if (FAILED(args->get_VirtualKey(&key))) return S_OK;
        // The 0x8000 bit means the key is down at this moment.
        const bool ctrl = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
        if (GetAsyncKeyState(VK_MENU) & 0x8000) return S_OK;  // Alt combinations are the system's

        if (key == VK_F11) {
            args->put_Handled(TRUE);
            if (HWND main = main_window_handle()) {
                RECT current{};
                GetWindowRect(main, &current);
                MONITORINFO info{.cbSize = sizeof(info)};
                // A saved rectangle with a width means full screen is on. Leaving needs only that
                // rectangle, so the monitor is queried just when entering, and a failed query then
                // leaves the window as it is.
                const bool leaving = fullscreen_saved_rect.right - fullscreen_saved_rect.left > 0;
                if (leaving || GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &info)) {
                    FullScreenStep step = toggle_full_screen(current, fullscreen_saved_rect, info.rcMonitor);
                    fullscreen_saved_rect = step.saved;
                    MoveWindow(main, step.move_to.left, step.move_to.top, step.move_to.right - step.move_to.left,
                               step.move_to.bottom - step.move_to.top, TRUE);
                }
                if (HWND title = title_bar_handle()) InvalidateRect(title, nullptr, FALSE);
            }
            return S_OK;
        }
        if (!ctrl || !controller) return S_OK;
        std::optional<double> wanted = zoom_for_key(zoom_factor, key);
        if (!wanted) return S_OK;  // other Ctrl keys are the runtime's
        args->put_Handled(TRUE);
        controller->put_ZoomFactor(*wanted);  // zoom_factor follows when the runtime reports the change
        return S_OK;
    }
};

// Each handler object counts its own reloads, and the count never goes back to zero. A page whose
// renderer fails four times is reloaded after the first three failures and left alone after the
// fourth. The browser-exit box is limited to the main page and, through the shared flag, to one
// showing per process.
class ProcessFailedCallback final : public ComHandler<ICoreWebView2ProcessFailedEventHandler> {
public:
    explicit ProcessFailedCallback(bool main_page) : main_page_(main_page) {}
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) override {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
        if (!args || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
            kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
            if (reloads_ < 3 && sender) {
                ++reloads_;
                sender->Reload();
            }
        } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED && main_page_ &&
                   !browser_exit_reported) {
            // Every webview of the process is gone with the browser: never leave a blank window.
            browser_exit_reported = true;
            report_webview_failure(L"WebView2 浏览器进程已退出。\n请重新安装 WebView2 Runtime 后重启程序；"
                                   L"期间可用浏览器访问 http://localhost:5588。");
        }
        return S_OK;
    }

private:
    bool main_page_;
    int reloads_ = 0;
};

class ControllerCreatedCallback final
    : public ComHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> {
public:
    explicit ControllerCreatedCallback(HWND host) : host_(host) {}
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Controller* created) override {
        if (FAILED(error) || !created) {
            report_webview_failure(L"WebView2 初始化失败（运行库版本过旧或系统异常）。\n请重新安装 WebView2 Runtime "
                                   L"后重启程序；期间可用浏览器访问 http://localhost:5588。");
            // A success code that comes with no controller still has to be returned as a failure,
            // hence E_POINTER.
            return FAILED(error) ? error : E_POINTER;
        }
        // The pointer is only lent for the duration of the call, so a reference must be held for
        // the controller to outlive it.
        controller = ComRef<ICoreWebView2Controller>::share(created);
        if (FAILED(controller->get_CoreWebView2(webview.out())) || !webview) {
            report_webview_failure(L"WebView2 初始化失败（无法获取浏览器内核）。\n请重新安装 WebView2 Runtime 后重启程序；"
                                   L"期间可用浏览器访问 http://localhost:5588。");
            return S_OK;  // the controller stays and is closed with the window
        }
        // Resizes that happened before the controller existed could not reach it, so it takes the
        // window's present size here.
        if (host_) fit_main_webview(host_);

        EventRegistrationToken token;  // handlers are never removed
        // The handlers go on before the first navigation, so its result cannot be missed.
        webview->add_NewWindowRequested(make_new_window_handler().get(), &token);
        webview->add_ProcessFailed(make_process_failed_handler(true).get(), &token);
        webview->add_NavigationCompleted(make_handler<NavigationCompletedCallback>().get(), &token);
        controller->add_AcceleratorKeyPressed(make_handler<AcceleratorCallback>().get(), &token);

        // Zoom is a member of the first controller interface: it works whether or not the
        // runtime also has the second one.
        zoom_factor = saved_zoom_factor();
        // zoom_factor was set by hand just above because the handler that normally updates it is
        // attached only further down.
        controller->put_ZoomFactor(zoom_factor);
        // The settings window's zoom buttons reach the page through this (on the window thread).
        set_zoom_handler([](double factor) {
            // This function stays registered after close_main_webview has emptied controller,
            // hence the check.
            if (controller) controller->put_ZoomFactor(factor);
        });
        controller->add_ZoomFactorChanged(make_handler<ZoomChangedCallback>().get(), &token);

        ComRef<ICoreWebView2Settings> settings;
        if (SUCCEEDED(webview->get_Settings(settings.out())) && settings) settings->put_AreDevToolsEnabled(FALSE);

        controller->put_IsVisible(TRUE);
        return S_OK;  // the window's timer navigates
    }

private:
    HWND host_;
};

class EnvCreatedCallback final : public ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> {
public:
    explicit EnvCreatedCallback(HWND host) : host_(host) {}
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Environment* created) override {
        if (FAILED(error) || !created) return report_environment_failure(FAILED(error) ? error : E_POINTER);
        environment = ComRef<ICoreWebView2Environment>::share(created);
        // Without a host window the environment is still kept for webview_environment, but no
        // controller is requested.
        if (host_) {
            // A failed call reaches the handler as a failure too, or never starts: nothing to add.
            (void)environment->CreateCoreWebView2Controller(host_, make_handler<ControllerCreatedCallback>(host_).get());
        }
        return S_OK;
    }

private:
    HWND host_;
};

}  // namespace

void start_main_webview(HWND host) {
    wchar_t local[261] = L"";
    DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", local, 261);
    // In this case n is the size needed, not a length, and the buffer's contents cannot be relied
    // on. A path of up to 260 characters fits.
    if (n >= 261) local[0] = L'\0';  // too long for the buffer: as if missing
    std::wstring user_data = std::wstring(local) + L"\\岚途\\WebView2";
    HRESULT result = create_webview2_environment(user_data, make_handler<EnvCreatedCallback>(host).get());
    // When the call itself fails its handler never runs: report it the same way.
    if (FAILED(result)) report_environment_failure(result);
}

// Both pointers are borrowed: a caller that keeps one past close_main_webview needs its own
// reference.
ICoreWebView2Environment* webview_environment() { return environment.get(); }
ICoreWebView2* main_webview() { return webview.get(); }

void fit_main_webview(HWND host) {
    if (!controller || !host) return;
    RECT bounds{};
    GetClientRect(host, &bounds);
    // A minimized window has an empty client area; the page then keeps its previous bounds.
    if (bounds.right - bounds.left >= 1 && bounds.bottom - bounds.top >= 1) controller->put_Bounds(bounds);
}

bool main_page_loaded() { return page_loaded; }
void mark_main_page_loaded() { page_loaded = true; }

// Close comes before the references are dropped, because releasing them does not by itself promise
// that the page is shut down. A second call finds no controller and does nothing more.
void close_main_webview() {
    if (controller) controller->Close();
    controller.reset();
    webview.reset();
    environment.reset();
}

ComRef<ICoreWebView2ProcessFailedEventHandler> make_process_failed_handler(bool main_page) {
    return ComRef<ICoreWebView2ProcessFailedEventHandler>::adopt(new ProcessFailedCallback(main_page));
}

// Computes only; the caller applies the result. From 1.0, plus asks for 1.1 and minus for 0.9,
// each passed through clamp_zoom, while 0 asks for 1.0 from any factor. An empty result tells the
// caller to leave the key to the runtime.
std::optional<double> zoom_for_key(double current, UINT virtual_key) {
    double wanted;
    switch (virtual_key) {
    case VK_OEM_PLUS:
    case VK_ADD: wanted = current + 0.1; break;
    case VK_OEM_MINUS:
    case VK_SUBTRACT: wanted = current - 0.1; break;
    case '0':
    case VK_NUMPAD0: wanted = 1.0; break;
    default: return std::nullopt;
    }
    return clamp_zoom(wanted);
}

// Computes only; the caller moves the window and stores the new saved rectangle. A window at
// (100,100)-(900,700) on a 1920x1080 monitor is sent to (0,0)-(1920,1080) with its old rectangle
// saved. The next call sees the saved width of 800, sends it back and returns an all-zero
// rectangle, so the call after that enters again.
FullScreenStep toggle_full_screen(const RECT& current, const RECT& saved, const RECT& monitor) {
    if (saved.right - saved.left > 0) return {.move_to = saved, .saved = RECT{}};
    return {.move_to = monitor, .saved = current};
}

}  // namespace ltu
