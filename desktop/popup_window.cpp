/*
 * Turns a webview's new-window request into a top-level window with a controller and webview of
 * its own. The request handler allocates the state and passes it through CreateWindowExW;
 * WM_CREATE takes it over and starts the asynchronous controller creation, whose callback wires up
 * the webview, navigates and shows the window for the first time. When the controller cannot be
 * had, the address goes to open_in_browser and the window is destroyed. WM_DESTROY closes the
 * controller and frees the state, so anything that runs later has to check the window before
 * touching it.
 */
#include "desktop/popup_window.h"

#include <string>

#include "desktop/main_window.h"
#include "desktop/shell_open.h"
#include "desktop/webview_host.h"
#include "desktop/window_ids.h"

namespace ltu {

using namespace webview2;

namespace {

const wchar_t* const kPopupTitle = L"岚途 - 新窗口";

// One popup. Made by the new-window handler; from its WM_CREATE on the window owns it (user data)
// and frees it at WM_DESTROY.
struct PopupState {
    HWND hwnd = nullptr;
    // Empty until the controller callback has run, so WM_SIZE and WM_DESTROY test it before use.
    ComRef<ICoreWebView2Controller> controller;
    ComRef<ICoreWebView2> webview;
    // Needed again when the controller arrives, for the navigation or the browser fallback.
    std::wstring uri;
};

// The creation data of a popup: the state, and whether the window took it over (on the
// creator's stack, so it can be read after the window has already freed the state again).
struct PopupCreation {
    PopupState* state;
    bool taken = false;
};

int open_popups = 0;  // windows of the class alive now

class PopupTitleChangedCallback final : public ComHandler<ICoreWebView2DocumentTitleChangedEventHandler> {
public:
    explicit PopupTitleChangedCallback(HWND popup) : popup_(popup) {}
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown*) override {
        if (!sender || !IsWindow(popup_)) return S_OK;
        CoTaskText title;
        if (SUCCEEDED(sender->get_DocumentTitle(title.out()))) {
            std::wstring text = title.text();
            // An empty document title leaves the caption as it was, at first kPopupTitle.
            if (!text.empty()) SetWindowTextW(popup_, text.c_str());
        }
        return S_OK;
    }

private:
    HWND popup_;
};

class PopupControllerCallback final : public ComHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> {
public:
    // `popup` is checked before the state is used: the window may be gone before the runtime answers.
    PopupControllerCallback(HWND popup, PopupState* state) : popup_(popup), state_(state) {}
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Controller* created) override {
        // The handle alone is not enough, because Windows can reuse its value for another window.
        // The stored pointer must match too, and it is zeroed at WM_DESTROY; state_ is not
        // dereferenced before both tests pass.
        PopupState* state = IsWindow(popup_) && reinterpret_cast<PopupState*>(GetWindowLongPtrW(popup_, GWLP_USERDATA)) == state_
                                ? state_
                                : nullptr;
        if (FAILED(error) || !created || !state) {
            if (state) {
                open_in_browser(state->uri);
                DestroyWindow(state->hwnd);  // its WM_DESTROY frees the state
            }
            // No popup will hold this controller, so it is closed here.
            if (created) created->Close();
            return FAILED(error) ? error : E_POINTER;
        }
        state->controller = ComRef<ICoreWebView2Controller>::share(created);
        if (FAILED(created->get_CoreWebView2(state->webview.out())) || !state->webview) return S_OK;

        RECT bounds{};
        GetClientRect(state->hwnd, &bounds);
        if (bounds.right - bounds.left >= 1 && bounds.bottom - bounds.top >= 1) created->put_Bounds(bounds);

        EventRegistrationToken token;  // handlers are never removed
        // The handlers are added before Navigate so that they are in place for the first page. A
        // popup's page can open further popups, which count towards the same limit.
        state->webview->add_NewWindowRequested(make_new_window_handler().get(), &token);
        state->webview->add_ProcessFailed(make_process_failed_handler(false).get(), &token);
        state->webview->add_DocumentTitleChanged(make_handler<PopupTitleChangedCallback>(state->hwnd).get(), &token);

        ComRef<ICoreWebView2Settings> settings;
        if (SUCCEEDED(state->webview->get_Settings(settings.out())) && settings) settings->put_AreDevToolsEnabled(FALSE);

        if (!state->uri.empty()) state->webview->Navigate(state->uri.c_str());
        created->put_IsVisible(TRUE);
        // The window was created without WS_VISIBLE and first appears here, once it has a webview
        // to show.
        ShowWindow(state->hwnd, SW_SHOW);
        return S_OK;
    }

private:
    HWND popup_;
    PopupState* state_;
};

class NewWindowCallback final : public ComHandler<ICoreWebView2NewWindowRequestedEventHandler> {
public:
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) override {
        if (!args) return S_OK;
        args->put_Handled(TRUE);  // the runtime never opens a window of its own
        CoTaskText uri_text;
        (void)args->get_Uri(uri_text.out());  // none counts as empty
        std::wstring uri = uri_text.text();
        // The count rises in WM_CREATE, which runs inside CreateWindowExW, so this test already
        // sees every earlier popup that is still alive.
        if (uri.empty() || open_popups >= kMaxPopups) return S_OK;

        // WM_CREATE arrives before CreateWindowExW returns, so the creation data can live on this
        // stack; the state outlives the handler and needs the heap.
        PopupCreation creation{.state = new PopupState{.uri = uri}};
        int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
        RECT main_rect{}, work{};
        // Without a main window, or when either rectangle cannot be read, CW_USEDEFAULT stays and
        // the system picks the position.
        if (HWND main = main_window_handle(); main && GetWindowRect(main, &main_rect) &&
                                              SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
            POINT at = place_popup(main_rect, work);
            x = at.x;
            y = at.y;
        }
        HWND popup = CreateWindowExW(0, kPopupWindowClass, kPopupTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, x, y,
                                     kPopupWidth, kPopupHeight, nullptr, nullptr, GetModuleHandleW(nullptr), &creation);
        // Once taken, the window owns the state; when it destroyed itself it opened the address.
        if (!creation.taken) {
            delete creation.state;
            if (!popup) open_in_browser(uri);
        }
        return S_OK;
    }
};

LRESULT on_popup_create(HWND hwnd, const CREATESTRUCTW* create) {
    auto* creation = static_cast<PopupCreation*>(create->lpCreateParams);
    // Returning -1 makes CreateWindowExW fail, and with `taken` still false the creator keeps
    // ownership.
    if (!creation || !creation->state) return -1;
    PopupState* state = creation->state;
    // Ownership, user data and count are all set before the first step that can fail, so the
    // DestroyWindow below frees the state and lowers the count through on_popup_destroy.
    creation->taken = true;
    state->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    ++open_popups;
    if (ICoreWebView2Environment* env = webview_environment()) {
        // Success only means that the creation has started; its outcome reaches
        // PopupControllerCallback.
        if (SUCCEEDED(env->CreateCoreWebView2Controller(hwnd, make_handler<PopupControllerCallback>(hwnd, state).get()))) {
            return 0;
        }
    }
    open_in_browser(state->uri);
    DestroyWindow(hwnd);
    return 0;
}

void on_popup_destroy(HWND hwnd) {
    auto* state = reinterpret_cast<PopupState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!state) return;
    // Cleared before Close and delete, so a message or callback that arrives during the teardown
    // finds no state.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    --open_popups;
    if (state->controller) state->controller->Close();
    delete state;  // releases the controller and the webview
}

}  // namespace

ComRef<ICoreWebView2NewWindowRequestedEventHandler> make_new_window_handler() {
    return ComRef<ICoreWebView2NewWindowRequestedEventHandler>::adopt(new NewWindowCallback());
}

LRESULT CALLBACK popup_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CREATE:
        return on_popup_create(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lp));
    case WM_SIZE:
        if (wp != SIZE_MINIMIZED) {
            auto* state = reinterpret_cast<PopupState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            // A size change may come before the controller exists; the callback then reads the
            // client area itself.
            if (state && state->controller) {
                RECT bounds{};
                GetClientRect(hwnd, &bounds);
                state->controller->put_Bounds(bounds);
            }
        }
        return 0;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        on_popup_destroy(hwnd);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

POINT place_popup(const RECT& main_window, const RECT& work_area) {
    // A main window from 100 to 1380 is 1280 wide, so x = 100 + (1280 - 960) / 2 = 260. A main
    // window narrower than the popup gives a negative offset, which centres it all the same.
    LONG x = main_window.left + (main_window.right - main_window.left - kPopupWidth) / 2;
    LONG y = main_window.top + (main_window.bottom - main_window.top - kPopupHeight) / 2;
    if (x < work_area.left) x = work_area.left;
    if (y < work_area.top) y = work_area.top;
    // With a work area ending at 1920, x = 1100 would put the right edge at 2060, so x becomes
    // 960.
    if (x + kPopupWidth > work_area.right) x = work_area.right - kPopupWidth;
    if (y + kPopupHeight > work_area.bottom) y = work_area.bottom - kPopupHeight;
    return {x, y};
}

}  // namespace ltu
