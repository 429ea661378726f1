// Stand-in for WebView2Loader.dll and the runtime behind it, for tests under wine (where the real
// runtime does not run). It speaks the same COM interfaces as the real one and behaves as the
// window relies on:
// - every creation completes asynchronously, on the calling thread, through its message queue;
// - each webview is a plain child window of the given parent showing its address and state;
// - Navigate fetches an http address over loopback on a worker and reports the real outcome
//   through NavigationCompleted (a reply below 400 is a success);
// - every call of interest is written as one JSON line to the file LTU_WEBVIEW2_LOG names;
// - a test drives events by WM_COPYDATA to a webview's window (class LTUWebView2Standin), text:
//   "new-window URI", "process-failed KIND", "title TEXT", "key VK [ctrl] [alt]";
// - LTU_WEBVIEW2_FAIL injects one failure: "environment" (the completion reports E_FAIL),
//   "environment-call" (the loader function itself fails), "controller", "popup-controller"
//   (every controller after the first), "no-webview", "no-controller2".
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "desktop/webview2_abi.h"
#include "standins/common/standin_util.h"

using namespace webview2;

namespace {

// Carries a host's calls from the exported loader function through an Environment and a Controller
// to a WebView, and answers them by callback. Each asynchronous result is wrapped in a function
// and posted to a hidden window of the owning thread, so handlers run there from its message loop
// and not inside the call that asked. Objects are reference counted, and a reference is taken
// before each such post and given up in the posted task. A thread that stops dispatching messages
// therefore gets no completions. Test commands reach a Controller through its child window and
// take the same posted route.
constexpr UINT WM_RUN_TASK = WM_APP + 1;
constexpr const wchar_t* kViewClass = L"LTUWebView2Standin";
constexpr const wchar_t* kPumpClass = L"LTUWebView2StandinPump";

// Set when the DLL is attached; the window classes and windows made later all need it.
HINSTANCE module_instance = nullptr;
// Serialises log writes from different threads of this process, so that two JSON lines don't mix.
std::mutex log_mutex;
// Numbers the controllers from 1 and leaves 0 for log lines that belong to no view.
// CreateCoreWebView2Controller also reads it to tell whether a controller was made before.
std::atomic<int> next_view_id{1};

// Reads the variable afresh at each call, so an injected failure takes effect according to its
// value when the check runs, which for completions is later than the call that queued them.
std::string failure() { return standin::to_utf8(standin::env_var(L"LTU_WEBVIEW2_FAIL")); }

std::string json_text(const std::string& s) {
    std::string out = "\"";
    // The bytes must be unsigned here: as signed char, UTF-8 bytes from 0x80 up would be negative,
    // pass the test for control characters and be escaped instead of copied through.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') { out += '\\'; out += static_cast<char>(c); }
        else if (c < 0x20) { char buf[8]; std::snprintf(buf, sizeof buf, "\\u%04x", c); out += buf; }
        else out += static_cast<char>(c);
    }
    return out + "\"";
}

// One JSON line: {"call":CALL,"view":ID, FIELDS}; fields is already JSON ("" for none).
void log_call(const char* call, int view, const std::string& fields = {}) {
    std::wstring path = standin::env_var(L"LTU_WEBVIEW2_LOG");
    // Without a log path logging is off, and the call under test goes on as usual.
    if (path.empty()) return;
    std::string line = std::string("{\"call\":\"") + call + "\",\"view\":" + std::to_string(view);
    if (!fields.empty()) line += "," + fields;
    line += "}\n";
    std::lock_guard<std::mutex> lock(log_mutex);
    // The file is opened and closed for each line, so a test can read what was written so far
    // while the process still runs. FILE_APPEND_DATA puts each write at the end, and OPEN_ALWAYS
    // creates the file on first use.
    HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(f);
}

// Copies the text, terminator included, into COM task memory, because callers of the string
// getters release the result with CoTaskMemFree. Returns null when the allocation fails.
LPWSTR co_string(const std::wstring& s) {
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
    if (p) std::copy(s.c_str(), s.c_str() + s.size() + 1, p);
    return p;
}

// --- Running work later on the thread that owns the objects --------------------------------

LRESULT CALLBACK pump_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The message's lParam owns a heap-allocated function made by post_to; it is run once and then
    // deleted here.
    if (msg == WM_RUN_TASK) {
        auto* task = reinterpret_cast<std::function<void()>*>(lp);
        (*task)();
        delete task;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The calling thread's pump window, made on first use.
HWND thread_pump() {
    // One window per thread: a window's messages are delivered to the thread that created it,
    // which is what brings a task back to the right thread. Code that needs the owner's pump must
    // therefore call this on the owner's thread, not on a worker.
    thread_local HWND pump = nullptr;
    if (!pump) {
        WNDCLASSW wc{.lpfnWndProc = pump_proc, .hInstance = module_instance, .lpszClassName = kPumpClass};
        RegisterClassW(&wc);  // fails harmlessly when another thread registered it already
        // HWND_MESSAGE makes a message-only window: it is not shown and gets no broadcasts, but
        // still receives posted messages.
        pump = CreateWindowExW(0, kPumpClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module_instance, nullptr);
    }
    return pump;
}

// Hands the function to the pump's thread and returns without waiting for it. It may be called
// from another thread, as the fetch worker does with a pump handle obtained earlier. Tasks posted
// from one thread run in the order they were posted.
void post_to(HWND pump, std::function<void()> fn) {
    PostMessageW(pump, WM_RUN_TASK, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(fn))));
}

// --- A small HTTP GET for the navigation outcome --------------------------------------------

struct FetchResult {
    // The defaults describe a failure of unknown cause, so every early return in http_fetch
    // reports failure unless it sets something else. A reply of 400 or above also keeps the
    // unknown error, with its code in status.
    bool success = false;
    COREWEBVIEW2_WEB_ERROR_STATUS error = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    int status = 0;
    std::string title;
};

// Blocks through name lookup, connection and reply, which is why start_fetch calls it on a worker
// thread. The outcome is told by the returned fields alone. Redirects are not followed: a 302
// counts as a success like a 200, being below 400.
FetchResult http_fetch(const std::string& url) {
    FetchResult r;
    const std::string scheme = "http://";
    // Any other scheme, https included, is reported as a failure without touching the network.
    if (url.compare(0, scheme.size(), scheme) != 0) return r;
    std::string rest = url.substr(scheme.size());
    std::string hostport = rest.substr(0, rest.find('/'));
    std::string path = rest.find('/') == std::string::npos ? "/" : rest.substr(rest.find('/'));
    std::string host = hostport, port = "80";
    // An explicit port replaces the default 80. The Host header below still uses the unsplit host
    // and port.
    if (auto colon = hostport.rfind(':'); colon != std::string::npos) {
        host = hostport.substr(0, colon);
        port = hostport.substr(colon + 1);
    }
    WSADATA wsa;
    // Winsock counts its startups, so each fetch can pair its own startup with a cleanup while
    // others run in parallel.
    WSAStartup(MAKEWORD(2, 2), &wsa);
    addrinfo hints{.ai_family = AF_INET, .ai_socktype = SOCK_STREAM};
    addrinfo* ai = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &ai) != 0 || !ai) {
        r.error = COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED;
        WSACleanup();
        return r;
    }
    SOCKET s = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    // The receive timeout is in milliseconds and holds for each recv call, not for the whole
    // reply. When it runs out recv fails, the read loop ends and whatever has arrived is still
    // parsed.
    DWORD timeout = 5000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    if (connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) {
        r.error = COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT;
    } else {
        // Asking the server to close the connection lets the read loop take the end of the stream
        // as the end of the reply, without looking at Content-Length.
        std::string req = "GET " + path + " HTTP/1.1\r\nHost: " + hostport + "\r\nConnection: close\r\n\r\n";
        send(s, req.data(), static_cast<int>(req.size()), 0);
        // Reading stops once 1 MiB (1 << 20 bytes) or more is held. The size is tested before each
        // read, so the last block of up to 4096 bytes can carry the reply slightly past that.
        std::string reply;
        char buf[4096];
        int n;
        while (reply.size() < (1 << 20) && (n = recv(s, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
        // The minor version is matched but not stored, so a result of 1 means that the status was
        // read: "HTTP/1.1 404 Not Found" gives 404 and no success. An empty or foreign reply gives
        // another result and is reported as an aborted connection.
        if (std::sscanf(reply.c_str(), "HTTP/1.%*d %d", &r.status) == 1) {
            r.success = r.status < 400;
            // The tags are looked for in the raw reply, in lower case and without attributes. The
            // 7 is the length of "<title>": with t0 at 100 and t1 at 112, the title is the 5
            // characters from 107 on.
            auto t0 = reply.find("<title>"), t1 = reply.find("</title>");
            if (t0 != std::string::npos && t1 != std::string::npos && t1 > t0) r.title = reply.substr(t0 + 7, t1 - t0 - 7);
        } else {
            r.error = COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED;
        }
    }
    closesocket(s);
    freeaddrinfo(ai);
    WSACleanup();
    return r;
}

// --- COM plumbing ---------------------------------------------------------------------------

template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    // Release deletes through this class, so the destructor must be virtual for the members of the
    // derived class to be destroyed as well.
    virtual ~ComObject() = default;
    // Looks for the interface in three steps: IUnknown, the interfaces given as template
    // arguments, then extra_interface. A match leaves the caller with a reference of its own;
    // otherwise the result pointer is null.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The cast goes through the first interface because each one has its own IUnknown base,
        // and COM requires that asking one object for IUnknown yields the same pointer each time.
        if (iid == IID_IUnknown) *out = static_cast<IUnknown*>(static_cast<First*>(this));
        ((iid == iid_of<Interfaces>() ? (*out = static_cast<Interfaces*>(this), 0) : 0), ...);
        // Lets a class answer for an interface that is not in its template list, such as a base of
        // a listed one.
        if (!*out) *out = extra_interface(iid);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++count_); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local variable because the object, and count_ with it, is gone
        // after the delete.
        long left = --count_;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

protected:
    // Returns a pointer already cast to the interface asked for, or null. It must not add a
    // reference, since QueryInterface does that for it.
    virtual void* extra_interface(REFIID) { return nullptr; }

private:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    // A new object starts with one reference, held by whoever made it, so each new must be matched
    // by one Release or by passing that reference on. It is atomic because references may be taken
    // and dropped on different threads.
    std::atomic<long> count_{1};
};

// Fills an interface method that has no behaviour here; without a body for each pure virtual
// method the class could not be instantiated. The call is not logged and its out parameters are
// left untouched.
#define NOT_USED(name, ...) \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return E_NOTIMPL; }

// Handlers registered for an event, each with a reference held.
template <class H>
class HandlerList {
public:
    // The token is the handler's position counted from 1, which leaves 0 to mean no registration.
    // The same handler added twice gets two tokens and is called twice.
    HRESULT add(H* h, EventRegistrationToken* token) {
        if (!h) return E_INVALIDARG;
        h->AddRef();
        items_.push_back(h);
        if (token) token->value = static_cast<INT64>(items_.size());
        return S_OK;
    }
    // Empties the slot and keeps it in place, so the tokens given out earlier stay right. After
    // adding two handlers and removing token 1, token 2 still names the second and the next one
    // added gets 3. An unknown token or one already removed gives E_INVALIDARG.
    HRESULT remove(EventRegistrationToken token) {
        size_t i = static_cast<size_t>(token.value);
        if (i == 0 || i > items_.size() || !items_[i - 1]) return E_INVALIDARG;
        items_[i - 1]->Release();
        items_[i - 1] = nullptr;
        return S_OK;
    }
    template <class S, class A>
    void fire(S* sender, A* args) {
        // Works on a copy because a handler may register another one while it runs, which can
        // reallocate items_. The newcomer is first called at the next event.
        std::vector<H*> copy = items_;
        for (H* h : copy) if (h) h->Invoke(sender, args);
    }
    ~HandlerList() { for (H* h : items_) if (h) h->Release(); }

private:
    std::vector<H*> items_;
};

// Keeps just the developer tools switch and logs each change under the view's number, so a test
// can see what the host chose.
class Settings final : public ComObject<ICoreWebView2Settings> {
public:
    explicit Settings(int view) : view_(view) {}
    NOT_USED(get_IsScriptEnabled, BOOL*)
    NOT_USED(put_IsScriptEnabled, BOOL)
    NOT_USED(get_IsWebMessageEnabled, BOOL*)
    NOT_USED(put_IsWebMessageEnabled, BOOL)
    NOT_USED(get_AreDefaultScriptDialogsEnabled, BOOL*)
    NOT_USED(put_AreDefaultScriptDialogsEnabled, BOOL)
    NOT_USED(get_IsStatusBarEnabled, BOOL*)
    NOT_USED(put_IsStatusBarEnabled, BOOL)
    HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* v) override {
        if (v) *v = devtools_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override {
        devtools_ = v;
        log_call("settings", view_, std::string("\"devtools\":") + (v ? "true" : "false"));
        return S_OK;
    }
    NOT_USED(get_AreDefaultContextMenusEnabled, BOOL*)
    NOT_USED(put_AreDefaultContextMenusEnabled, BOOL)
    NOT_USED(get_AreHostObjectsAllowed, BOOL*)
    NOT_USED(put_AreHostObjectsAllowed, BOOL)
    NOT_USED(get_IsZoomControlEnabled, BOOL*)
    NOT_USED(put_IsZoomControlEnabled, BOOL)
    NOT_USED(get_IsBuiltInErrorPageEnabled, BOOL*)
    NOT_USED(put_IsBuiltInErrorPageEnabled, BOOL)

private:
    int view_;
    BOOL devtools_ = TRUE;
};

// Holds its own copy of the fetch result, so a handler that keeps a reference can still read it
// after the event.
class NavigationArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationArgs(const FetchResult& r, UINT64 id) : r_(r), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override { *v = r_.success; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* v) override { *v = r_.error; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override { *v = id_; return S_OK; }

private:
    FetchResult r_;
    UINT64 id_;
};

// Describes a single key press. A handler's answer stays in handled, which press_key reads once
// all handlers have run.
class KeyArgs final : public ComObject<ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    explicit KeyArgs(UINT vk) : vk_(vk) {}
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* v) override {
        *v = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* v) override { *v = vk_; return S_OK; }
    // The low word of a key message's lParam is its repeat count, so 1 agrees with the RepeatCount
    // given below.
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* v) override { *v = 1; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* v) override {
        *v = {.RepeatCount = 1};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override { *v = handled; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override { handled = v; return S_OK; }
    BOOL handled = FALSE;

private:
    UINT vk_;
};

// Carries the address wanted by a new window and takes the host's answer in handled. A window
// passed to put_NewWindow is accepted but not kept, and get_NewWindow gives null.
class NewWindowArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
    // Each call makes a new copy, which the caller has to free.
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { *v = co_string(uri_); return S_OK; }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** v) override { *v = nullptr; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override { handled = v; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override { *v = handled; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override { *v = TRUE; return S_OK; }
    NOT_USED(GetDeferral, ICoreWebView2Deferral**)
    NOT_USED(get_WindowFeatures, ICoreWebView2WindowFeatures**)
    BOOL handled = FALSE;

private:
    std::wstring uri_;
};

class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(int kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* v) override {
        *v = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind_);
        return S_OK;
    }

private:
    int kind_;
};

class WebView;
LRESULT CALLBACK view_proc(HWND, UINT, WPARAM, LPARAM);

class WebView final : public ComObject<ICoreWebView2> {
public:
    // Must be built on the thread that is to own the view, since that thread's pump is looked up
    // here and used for every later completion.
    WebView(int id, HWND view_window) : id_(id), window_(view_window), pump_(thread_pump()) {}

    int id() const { return id_; }
    // The window belongs to the Controller. After this call show_state does nothing, so a
    // navigation that finishes after Close can still report its result.
    void detach_window() { window_ = nullptr; }

    // Each call creates a Settings object and passes its first reference to the caller, who must
    // release it.
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** v) override {
        *v = new Settings(id_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override { *v = co_string(source_); return S_OK; }
    // Returns as soon as the fetch is started; a page that can't be loaded is reported by the
    // completion event and not by the result here. The address is stored first, so get_Source
    // gives the new one at once.
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        if (!uri) return E_INVALIDARG;
        source_ = uri;
        log_call("navigate", id_, "\"uri\":" + json_text(standin::to_utf8(source_)));
        start_fetch();
        return S_OK;
    }
    NOT_USED(NavigateToString, LPCWSTR)
    NOT_USED(add_NavigationStarting, OpaqueHandler*, EventRegistrationToken*)
    NOT_USED(remove_NavigationStarting, EventRegistrationToken)
    NOT_USED(add_ContentLoading, OpaqueHandler*, EventRegistrationToken*)
    NOT_USED(remove_ContentLoading, EventRegistrationToken)
    NOT_USED(add_SourceChanged, OpaqueHandler*, EventRegistrationToken*)
    NOT_USED(remove_SourceChanged, EventRegistrationToken)
    NOT_USED(add_HistoryChanged, OpaqueHandler*, EventRegistrationToken*)
    NOT_USED(remove_HistoryChanged, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return navigation_completed_.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override {
        return navigation_completed_.remove(t);
    }
    NOT_USED(add_FrameNavigationStarting, OpaqueHandler*, EventRegistrationToken*)
    NOT_USED(remove_FrameNavigationStarting, EventRegistrationToken)
    NOT_USED(add_FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_FrameNavigationCompleted, EventRegistrationToken)
    NOT_USED(add_ScriptDialogOpening, OpaqueHandler*, EventRegistrationToken*)
    NOT_USED(remove_ScriptDialogOpening, EventRegistrationToken)
    NOT_USED(add_PermissionRequested, OpaqueHandler*, EventRegistrationToken*)
    NOT_USED(remove_PermissionRequested, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                               EventRegistrationToken* t) override {
        return process_failed_.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override { return process_failed_.remove(t); }
    NOT_USED(AddScriptToExecuteOnDocumentCreated, LPCWSTR, OpaqueHandler*)
    NOT_USED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    NOT_USED(ExecuteScript, LPCWSTR, OpaqueHandler*)
    NOT_USED(CapturePreview, int, IStream*, OpaqueHandler*)
    HRESULT STDMETHODCALLTYPE Reload() override {
        log_call("reload", id_, "\"uri\":" + json_text(standin::to_utf8(source_)));
        // Before the first Navigate there is no address, so the reload is logged and nothing is
        // fetched.
        if (!source_.empty()) start_fetch();
        return S_OK;
    }
    NOT_USED(PostWebMessageAsJson, LPCWSTR)
    NOT_USED(PostWebMessageAsString, LPCWSTR)
    NOT_USED(add_WebMessageReceived, OpaqueHandler*, EventRegistrationToken*)
    NOT_USED(remove_WebMessageReceived, EventRegistrationToken)
    NOT_USED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, OpaqueHandler*)
    NOT_USED(get_BrowserProcessId, UINT32*)
    NOT_USED(get_CanGoBack, BOOL*)
    NOT_USED(get_CanGoForward, BOOL*)
    NOT_USED(GoBack)
    NOT_USED(GoForward)
    NOT_USED(GetDevToolsProtocolEventReceiver, LPCWSTR, IUnknown**)
    NOT_USED(Stop)
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                    EventRegistrationToken* t) override {
        return new_window_.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override { return new_window_.remove(t); }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* h,
                                                      EventRegistrationToken* t) override {
        return title_changed_.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken t) override {
        return title_changed_.remove(t);
    }
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* v) override { *v = co_string(title_); return S_OK; }
    NOT_USED(AddHostObjectToScript, LPCWSTR, VARIANT*)
    NOT_USED(RemoveHostObjectFromScript, LPCWSTR)
    NOT_USED(OpenDevToolsWindow)
    NOT_USED(add_ContainsFullScreenElementChanged, OpaqueHandler*, EventRegistrationToken*)
    NOT_USED(remove_ContainsFullScreenElementChanged, EventRegistrationToken)
    NOT_USED(get_ContainsFullScreenElement, BOOL*)
    NOT_USED(add_WebResourceRequested, OpaqueHandler*, EventRegistrationToken*)
    NOT_USED(remove_WebResourceRequested, EventRegistrationToken)
    NOT_USED(AddWebResourceRequestedFilter, LPCWSTR, int)
    NOT_USED(RemoveWebResourceRequestedFilter, LPCWSTR, int)
    NOT_USED(add_WindowCloseRequested, OpaqueHandler*, EventRegistrationToken*)
    NOT_USED(remove_WindowCloseRequested, EventRegistrationToken)

    // Test commands, on the owning thread.
    void fire_new_window(const std::wstring& uri) {
        // Logging comes after the handlers because the line reports whether one of them marked the
        // request as handled. The reference from new keeps the arguments alive until that has been
        // read.
        auto* args = new NewWindowArgs(uri);
        new_window_.fire(this, args);
        log_call("new-window", id_, "\"uri\":" + json_text(standin::to_utf8(uri)) +
                                        ",\"handled\":" + (args->handled ? "true" : "false"));
        args->Release();
    }
    void fire_process_failed(int kind) {
        log_call("process-failed", id_, "\"kind\":" + std::to_string(kind));
        auto* args = new ProcessFailedArgs(kind);
        process_failed_.fire(this, args);
        args->Release();
    }
    void set_title(const std::wstring& title) {
        // The title is stored before the event is fired because the event carries no arguments,
        // and handlers must ask get_DocumentTitle for it.
        title_ = title;
        title_changed_.fire(this, static_cast<IUnknown*>(nullptr));
    }
    void show_state(const std::wstring& state) {
        // The window text is all that the painting code draws: setting it makes view_proc
        // invalidate the window, and the next WM_PAINT shows the new lines.
        if (window_) SetWindowTextW(window_, (L"WebView2 stand-in\r\n" + source_ + L"\r\n" + state).c_str());
    }

private:
    void start_fetch() {
        // Ids start at 1 and rise with each fetch. An earlier fetch is not cancelled, so two quick
        // navigations both complete, in whichever order their replies arrive, and the id tells
        // them apart.
        UINT64 nav = ++navigation_id_;
        show_state(L"loading");
        // Keeps the view alive while the worker runs, even if the host lets go of it meanwhile.
        // The matching Release is in the posted task, so if it is the last one, the view and its
        // handlers are released on the owning thread.
        AddRef();
        // The worker gets its own copy of the address and of the pump handle, since source_
        // belongs to the owning thread and may change during the fetch.
        std::string url = standin::to_utf8(source_);
        std::thread([this, url, nav, pump = pump_] {
            FetchResult r = http_fetch(url);
            post_to(pump, [this, r, nav] { complete_navigation(r, nav); Release(); });
        }).detach();
    }
    // Runs on the owning thread. The log line and the window text come before the handlers, and a
    // title found in the page is announced after them, so hosts see NavigationCompleted first and
    // DocumentTitleChanged second.
    void complete_navigation(const FetchResult& r, UINT64 nav) {
        log_call("navigation-completed", id_, std::string("\"success\":") + (r.success ? "true" : "false") +
                                                  ",\"status\":" + std::to_string(r.status) +
                                                  ",\"error\":" + std::to_string(r.error));
        show_state(r.success ? L"loaded (HTTP " + std::to_wstring(r.status) + L")" : L"failed");
        auto* args = new NavigationArgs(r, nav);
        navigation_completed_.fire(this, args);
        args->Release();
        if (r.success && !r.title.empty()) {
            // The first conversion only measures, the second fills the string. Passing the length
            // explicitly keeps a terminator out of the count: "Café" is 5 bytes in UTF-8 and gives
            // n = 4.
            int n = MultiByteToWideChar(CP_UTF8, 0, r.title.data(), static_cast<int>(r.title.size()), nullptr, 0);
            std::wstring t(static_cast<size_t>(n), L'\0');
            MultiByteToWideChar(CP_UTF8, 0, r.title.data(), static_cast<int>(r.title.size()), t.data(), n);
            set_title(t);
        }
    }

    int id_;
    // Borrowed from the Controller, and null once that has closed it.
    HWND window_;
    HWND pump_;
    std::wstring source_;
    std::wstring title_;
    UINT64 navigation_id_ = 0;
    HandlerList<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
    HandlerList<ICoreWebView2ProcessFailedEventHandler> process_failed_;
    HandlerList<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
    HandlerList<ICoreWebView2DocumentTitleChangedEventHandler> title_changed_;
};

class Controller final : public ComObject<ICoreWebView2Controller2> {
public:
    // Makes the child window first and then the view that writes into it. The window is hidden and
    // has no size until the host calls put_IsVisible and put_Bounds.
    explicit Controller(HWND parent) : id_(next_view_id++), pump_(thread_pump()) {
        window_ = CreateWindowExW(0, kViewClass, L"", WS_CHILD | SS_CENTER, 0, 0, 0, 0, parent, nullptr,
                                  module_instance, nullptr);
        // Lets view_proc find its controller. The pointer holds no reference, so Close clears it
        // before the window is destroyed.
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        webview_ = new WebView(id_, window_);
        webview_->show_state(L"created");
        log_call("controller", id_, "\"parent\":" + std::to_string(reinterpret_cast<UINT_PTR>(parent)));
    }
    // Gives up the controller's own reference to the view. The view lives on if the host or a
    // running fetch still holds one.
    ~Controller() override {
        if (window_) DestroyWindow(window_);
        webview_->Release();
    }

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* v) override { *v = visible_; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
        visible_ = v;
        if (window_) ShowWindow(window_, v ? SW_SHOW : SW_HIDE);
        log_call("visible", id_, std::string("\"value\":") + (v ? "true" : "false"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* v) override { *v = bounds_; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT b) override {
        bounds_ = b;
        // MoveWindow wants a width and a height where the rectangle has edges: left 10, top 20,
        // right 810 and bottom 620 give a window of 800 by 600 at 10, 20.
        if (window_) MoveWindow(window_, b.left, b.top, b.right - b.left, b.bottom - b.top, TRUE);
        log_call("bounds", id_, "\"left\":" + std::to_string(b.left) + ",\"top\":" + std::to_string(b.top) +
                                    ",\"right\":" + std::to_string(b.right) + ",\"bottom\":" + std::to_string(b.bottom));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* v) override { *v = zoom_; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double z) override {
        char buf[32];
        // Four significant digits keep the log steady against rounding noise: 1.25 is written as
        // 1.25, 1.0 as 1 and 1.10000001 as 1.1.
        std::snprintf(buf, sizeof buf, "%.4g", z);
        log_call("zoom", id_, std::string("\"factor\":") + buf);
        // Setting the current factor again is logged but raises no event, so a host that sets the
        // zoom from its ZoomFactorChanged handler does not loop on an unchanged value.
        if (z == zoom_) return S_OK;
        zoom_ = z;
        // The event is posted and so arrives after this call has returned; the extra reference
        // keeps the controller alive until then.
        AddRef();
        post_to(pump_, [this] { zoom_changed_.fire(static_cast<ICoreWebView2Controller*>(this), static_cast<IUnknown*>(nullptr)); Release(); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* h,
                                                   EventRegistrationToken* t) override {
        return zoom_changed_.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken t) override { return zoom_changed_.remove(t); }
    NOT_USED(SetBoundsAndZoomFactor, RECT, double)
    NOT_USED(MoveFocus, COREWEBVIEW2_MOVE_FOCUS_REASON)
    NOT_USED(add_MoveFocusRequested, OpaqueHandler*, EventRegistrationToken*)
    NOT_USED(remove_MoveFocusRequested, EventRegistrationToken)
    NOT_USED(add_GotFocus, OpaqueHandler*, EventRegistrationToken*)
    NOT_USED(remove_GotFocus, EventRegistrationToken)
    NOT_USED(add_LostFocus, OpaqueHandler*, EventRegistrationToken*)
    NOT_USED(remove_LostFocus, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                       EventRegistrationToken* t) override {
        return accelerator_.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken t) override {
        return accelerator_.remove(t);
    }
    NOT_USED(get_ParentWindow, HWND*)
    NOT_USED(put_ParentWindow, HWND)
    NOT_USED(NotifyParentWindowPositionChanged)
    HRESULT STDMETHODCALLTYPE Close() override {
        // Every call is logged, but the window is taken down just once; a second Close finds
        // window_ null and changes nothing.
        log_call("close", id_);
        if (window_) {
            // Cleared first, so that a message reaching the window from here on finds no
            // controller and a test command is refused.
            SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            DestroyWindow(window_);
            window_ = nullptr;
            webview_->detach_window();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** v) override {
        if (!v) return E_POINTER;
        *v = nullptr;
        // Injects the case where a controller exists but gives no view; the result pointer has
        // been set to null by then.
        if (failure() == "no-webview") return E_FAIL;
        // The caller gets a reference of its own, apart from the one the controller holds until it
        // is destroyed.
        webview_->AddRef();
        *v = webview_;
        return S_OK;
    }
    NOT_USED(get_DefaultBackgroundColor, COREWEBVIEW2_COLOR*)
    NOT_USED(put_DefaultBackgroundColor, COREWEBVIEW2_COLOR)

    // A test's command, given to the view's window.
    void command(const std::string& text) {
        // The first space ends the command word and all after it is the argument, so "title My
        // page" sets the title "My page". Without a space the whole text is the word and the
        // argument is empty. An unknown word is ignored.
        std::string word = text.substr(0, text.find(' '));
        std::string arg = text.find(' ') == std::string::npos ? "" : text.substr(text.find(' ') + 1);
        std::wstring warg(arg.size(), L'\0');
        // The buffer has one wide character per byte, which is enough because UTF-8 never needs
        // fewer bytes than UTF-16 needs units. It is then cut to the length actually written.
        warg.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, arg.data(), static_cast<int>(arg.size()),
                                                            warg.data(), static_cast<int>(warg.size()))));
        if (word == "new-window") webview_->fire_new_window(warg);
        else if (word == "process-failed") webview_->fire_process_failed(std::atoi(arg.c_str()));
        else if (word == "title") webview_->set_title(warg);
        else if (word == "key") press_key(arg);
    }

protected:
    // ComObject compares only with the interface it was given, ICoreWebView2Controller2, so a
    // request for its base interface has to be answered here.
    void* extra_interface(REFIID iid) override {
        return iid == IID_ICoreWebView2Controller ? static_cast<ICoreWebView2Controller*>(this) : nullptr;
    }

public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // Makes the controller look like one without the newer interface; other requests, the base
        // interface included, are answered as usual.
        if (iid == IID_ICoreWebView2Controller2 && failure() == "no-controller2") {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(iid, out);
    }

private:
    // "VK [ctrl] [alt]": the modifiers are pressed for real while the handlers run, since the
    // window reads them with GetAsyncKeyState as it would on Windows.
    void press_key(const std::string& arg) {
        // Base 0 takes decimal and 0x notation alike and stops at the space: "0x70 ctrl" gives
        // 112, and the modifiers are then searched for in the same text.
        UINT vk = static_cast<UINT>(std::strtoul(arg.c_str(), nullptr, 0));
        bool ctrl = arg.find("ctrl") != std::string::npos, alt = arg.find("alt") != std::string::npos;
        auto key = [](WORD k, bool up) {
            INPUT in{.type = INPUT_KEYBOARD};
            in.ki.wVk = k;
            in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            SendInput(1, &in, sizeof in);
        };
        if (ctrl) key(VK_CONTROL, false);
        if (alt) key(VK_MENU, false);
        auto* args = new KeyArgs(vk);
        accelerator_.fire(static_cast<ICoreWebView2Controller*>(this), args);
        // Logged after the handlers have run, as the line includes their verdict.
        log_call("key", id_, "\"vk\":" + std::to_string(vk) + ",\"handled\":" + (args->handled ? "true" : "false"));
        args->Release();
        // Released in reverse order and only if pressed above; a modifier left down would affect
        // the input that follows.
        if (alt) key(VK_MENU, true);
        if (ctrl) key(VK_CONTROL, true);
    }

    int id_;
    HWND pump_;
    HWND window_ = nullptr;
    // Holds the reference that came with new, from the constructor to the destructor.
    WebView* webview_ = nullptr;
    BOOL visible_ = FALSE;
    RECT bounds_{};
    double zoom_ = 1.0;
    HandlerList<ICoreWebView2ZoomFactorChangedEventHandler> zoom_changed_;
    HandlerList<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_;
};

// Window procedure of the view windows. It runs on the thread that created the window, so
// thread_pump gives the same pump there as the controller uses.
LRESULT CALLBACK view_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COPYDATA) {
        auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        auto* controller = reinterpret_cast<Controller*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // FALSE tells the sender that the command was not taken: the controller is closed, there
        // is no data or there are more than 4096 bytes.
        if (!controller || !cds || !cds->lpData || cds->cbData > 4096) return FALSE;
        // The sender's buffer is valid only while this message is handled, so the text is copied
        // before the task is queued. The length comes from cbData, and no terminator is needed.
        std::string text(static_cast<const char*>(cds->lpData), cds->cbData);
        // Run after the sender's SendMessage returned, as a real event would come.
        controller->AddRef();
        post_to(thread_pump(), [controller, text] { controller->command(text); controller->Release(); });
        return TRUE;
    }
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        wchar_t text[1024];
        // Text beyond 1023 characters is cut off, as the buffer also holds the terminator.
        GetWindowTextW(hwnd, text, 1024);
        InflateRect(&r, -20, -20);
        DrawTextW(dc, text, -1, &r, DT_LEFT | DT_TOP | DT_WORDBREAK);
        EndPaint(hwnd, &ps);
        return 0;
    }
    if (msg == WM_SETTEXT) {
        // The default handling stores the new text and must come first; the invalidation then has
        // the window painted again with it.
        LRESULT res = DefWindowProcW(hwnd, msg, wp, lp);
        InvalidateRect(hwnd, nullptr, TRUE);
        return res;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

class Environment final : public ComObject<ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        if (!handler) return E_INVALIDARG;
        log_call("create-controller", 0, "\"parent\":" + std::to_string(reinterpret_cast<UINT_PTR>(parent)));
        // A bad parent is refused at once and the handler is not called. The task below checks
        // again, because the parent may be destroyed before it runs, and that case is reported
        // through the handler.
        if (!IsWindow(parent)) return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
        handler->AddRef();
        post_to(thread_pump(), [parent, handler] {
            // Each Controller built raises the counter: it is 1 before the first, which gets id 1,
            // and 2 afterwards. With "popup-controller" the first request thus succeeds and later
            // ones fail without raising it further.
            const bool popup = next_view_id > 1;  // the main window's controller comes first
            if (failure() == "controller" || (failure() == "popup-controller" && popup) || !IsWindow(parent)) {
                handler->Invoke(E_FAIL, nullptr);
            } else {
                auto* c = new Controller(parent);
                handler->Invoke(S_OK, c);
                // Drops the creator's reference. A handler that wants to keep the controller must
                // have added its own, or the controller and its window are destroyed here.
                c->Release();
            }
            handler->Release();
        });
        return S_OK;
    }
    NOT_USED(CreateWebResourceResponse, IStream*, int, LPCWSTR, LPCWSTR, IUnknown**)
    NOT_USED(get_BrowserVersionString, LPWSTR*)
    NOT_USED(add_NewBrowserVersionAvailable, OpaqueHandler*, EventRegistrationToken*)
    NOT_USED(remove_NewBrowserVersionAvailable, EventRegistrationToken)
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Logged ahead of every check, so calls that fail below show up too. A null folder is written
    // as an empty string.
    log_call("environment", 0, "\"browser_folder\":" + json_text(browser_folder ? standin::to_utf8(browser_folder) : "") +
                                   ",\"user_data_folder\":" +
                                   json_text(user_data_folder ? standin::to_utf8(user_data_folder) : ""));
    if (!handler) return E_INVALIDARG;
    // Fails in the call itself, before the data folder is made, and the handler is not called. The
    // "environment" failure instead lets the call succeed and reports through the handler.
    if (failure() == "environment-call") return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (user_data_folder && *user_data_folder) {
        // As the runtime does: the folder is made when missing (its parents too).
        std::wstring path = user_data_folder;
        for (size_t i = 3; i <= path.size(); ++i) {
            if (i == path.size() || path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
        }
    }
    // The caller may release its handler as soon as this function returns, so a reference is held
    // until the task has invoked it.
    handler->AddRef();
    post_to(thread_pump(), [handler] {
        if (failure() == "environment") {
            handler->Invoke(E_FAIL, nullptr);
        } else {
            auto* env = new Environment();
            handler->Invoke(S_OK, env);
            // As with controllers, the host keeps the environment only by adding a reference
            // during Invoke.
            env->Release();
        }
        handler->Release();
    });
    return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // The class for view windows is registered once per process, when the DLL is loaded, so it is
    // there before any Controller creates a window. The pump's class waits for the first call of
    // thread_pump.
    if (reason == DLL_PROCESS_ATTACH) {
        module_instance = instance;
        WNDCLASSW wc{.lpfnWndProc = view_proc, .hInstance = instance,
                     .hCursor = LoadCursorW(nullptr, IDC_ARROW), .lpszClassName = kViewClass};
        RegisterClassW(&wc);
    }
    return TRUE;
}
