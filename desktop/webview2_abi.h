/*
 * Gives the program a typed view of the WebView2 COM objects. Control starts at the loader's
 * exported function, which delivers an environment to a completion handler; the environment
 * creates a controller through a second handler, and the controller hands out the web view, from
 * which the settings and most page events are reached. For events the roles are turned round: the
 * program supplies the handler object and the runtime calls its Invoke. The compiler cannot check
 * these declarations against the runtime, so a slot out of place or a parameter of the wrong size
 * still builds and then calls the wrong function or damages memory.
 */
#pragma once
// The WebView2 interfaces the window uses, declared by hand in their binary order: every method of
// each interface, in vtable order, up to the last one called here. The handler interfaces are the
// ones the program implements; the loader's entry point closes the file.
//
// Rules that keep the binary layout right: no interface here has two methods of one name, so the
// order of declaration is the order of the vtable; no virtual destructor; BOOL is 32 bits; RECT
// and double go by value where the runtime takes them by value; enums are 32 bits.
#include <unknwn.h>
#include <objidl.h>

#include "core/base/win32.h"

#include <eventtoken.h>

namespace webview2 {

// --- Enums and structs ---------------------------------------------------------------------

enum COREWEBVIEW2_KEY_EVENT_KIND : int {
    // A key pressed together with Alt comes as a SYSTEM_ kind, in the way of WM_SYSKEYDOWN, so a
    // handler that tests for KEY_DOWN alone does not see Alt combinations.
    COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0,
    COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP = 1,
    COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2,
    COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP = 3,
};

// The kind decides what recovery is possible. When the browser process has gone, the controller
// and its web view are dead and must be created again; when a page's render process has gone, the
// web view object still exists and can be told to reload. The numbers come from the runtime and
// must not be changed.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : int {
    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
    COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
    COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
    COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
    COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
    COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// Names only some of the runtime's values: 1 to 5, 8 and 15 have no name here. The fixed int type
// lets a variable hold such a value all the same, so a switch over the status needs a default
// branch.
enum COREWEBVIEW2_WEB_ERROR_STATUS : int {
    COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
    COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE = 6,
    COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT = 7,
    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED = 9,
    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET = 10,
    COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED = 11,
    COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT = 12,
    COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED = 13,
    COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
    COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR = 16,
};

// NEXT and PREVIOUS are for focus that arrives by Tab or Shift+Tab, so that the page starts at its
// first or last element; PROGRAMMATIC is for focus given by code, with no direction.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int {
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
    COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
    COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// Filled in by the runtime through a pointer, so size and order are fixed: six fields of 4 bytes,
// 24 in all, with IsKeyReleased at offset 20. A C++ bool in place of a BOOL would shift every
// field after it.
struct COREWEBVIEW2_PHYSICAL_KEY_STATUS {
    UINT32 RepeatCount;
    UINT32 ScanCode;
    BOOL IsExtendedKey;
    BOOL IsMenuKeyDown;
    BOOL WasKeyDown;
    BOOL IsKeyReleased;
};

// Four bytes with alpha first, so it is not interchangeable with a COLORREF, which keeps red in
// its lowest byte and has no alpha. Opaque orange is {255, 255, 128, 0}; an A of 0 is fully
// transparent whatever the other three hold.
struct COREWEBVIEW2_COLOR {
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
};

// --- Interface ids -------------------------------------------------------------------------

inline constexpr IID IID_ICoreWebView2Environment = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
// An id is compared as 16 plain bytes at run time. A wrong digit therefore still compiles and
// shows up only as E_NOINTERFACE from QueryInterface.
inline constexpr IID IID_ICoreWebView2Controller = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
// A later version of a COM interface has an id of its own, and the id of the first version stays
// valid. Asking a controller for this one is how to learn whether the installed runtime supports
// the added methods.
inline constexpr IID IID_ICoreWebView2Controller2 = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr IID IID_ICoreWebView2 = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
inline constexpr IID IID_ICoreWebView2Settings = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
inline constexpr IID IID_ICoreWebView2NavigationCompletedEventArgs = {0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
inline constexpr IID IID_ICoreWebView2AcceleratorKeyPressedEventArgs = {0x9f760f8a, 0xfb79, 0x42be, {0x99, 0x90, 0x7b, 0x56, 0x90, 0x0f, 0xa9, 0xc7}};
inline constexpr IID IID_ICoreWebView2NewWindowRequestedEventArgs = {0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
inline constexpr IID IID_ICoreWebView2ProcessFailedEventArgs = {0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
inline constexpr IID IID_ICoreWebView2Deferral = {0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
inline constexpr IID IID_ICoreWebView2WindowFeatures = {0x5eaf559f, 0xb46e, 0x4397, {0x88, 0x60, 0xe4, 0x22, 0xf2, 0x87, 0xff, 0x1e}};
inline constexpr IID IID_ICoreWebView2EnvironmentOptions = {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};

// From here on the ids belong to objects the program supplies. The QueryInterface of such an
// object has to answer to its own id and to that of IUnknown, and must add a reference each time
// it hands out a pointer.
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr IID IID_ICoreWebView2DocumentTitleChangedEventHandler = {0xf5f2b923, 0x953e, 0x4042, {0x9f, 0x95, 0xf3, 0xa1, 0x18, 0xe1, 0xaf, 0xd4}};
inline constexpr IID IID_ICoreWebView2NewWindowRequestedEventHandler = {0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr IID IID_ICoreWebView2NavigationCompletedEventHandler = {0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
inline constexpr IID IID_ICoreWebView2ZoomFactorChangedEventHandler = {0xb52d71d6, 0xc4df, 0x4543, {0xa9, 0x0c, 0x64, 0xa3, 0xe6, 0x0f, 0x38, 0xcb}};
inline constexpr IID IID_ICoreWebView2AcceleratorKeyPressedEventHandler = {0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};
inline constexpr IID IID_ICoreWebView2ProcessFailedEventHandler = {0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};

// --- Interfaces the runtime implements -----------------------------------------------------

struct ICoreWebView2;
// The declarations go round in a circle, so the names must be known first: the controller takes a
// zoom handler, for example, and that handler's Invoke takes the controller. Pointers to an
// incomplete type are enough for the signatures.
struct ICoreWebView2Controller;
struct ICoreWebView2Settings;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2AcceleratorKeyPressedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2Deferral;
struct ICoreWebView2WindowFeatures;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;

// Members that the window never calls keep their slot with an opaque pointer parameter type: what
// matters to the binary layout is that each slot is there, in its place.
using OpaqueHandler = IUnknown;

// Declared without methods, so it serves as a pointer type for the loader's parameter. An object
// derived from it here would have just the three IUnknown slots, and the runtime would read past
// them when it asked for an option.
struct ICoreWebView2EnvironmentOptions : IUnknown {};

// IUnknown fills slots 0 to 2 in this and the other interfaces, so the first method here is slot 3
// and the last, remove_NewBrowserVersionAvailable, is slot 7.
struct ICoreWebView2Environment : IUnknown {
    // The HRESULT says only whether the request was accepted. The controller itself, or the reason
    // there is none, comes later to the handler's Invoke, and the thread has to pump messages for
    // that call to arrive.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent_window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status_code, LPCWSTR reason_phrase,
                                                                LPCWSTR headers, IUnknown** response) = 0;
    // The runtime allocates the string and the caller frees it with CoTaskMemFree. The same holds
    // for the other LPWSTR* results: get_Source, get_DocumentTitle and get_Uri.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version_info) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(OpaqueHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

// Ties the web view to its host window: place, visibility, zoom, focus and lifetime. Its own
// methods take slots 3 to 25. The unused focus events in the middle cannot be dropped: without the
// six from add_MoveFocusRequested to remove_LostFocus, a call to Close, slot 24, would land in
// slot 18.
struct ICoreWebView2Controller : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* is_visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL is_visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
    // The rectangle is in client coordinates of the parent window and goes by value, 16 bytes. The
    // web view does not follow its parent's size by itself, so the host has to call this whenever
    // its layout changes.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom_factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom_factor) = 0;
    // The token receives the registration's number, which the matching remove_ method takes back
    // by value. It has to be stored if the handler is ever to be removed, and it means nothing to
    // another event or another object.
    virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
    // Sets both values in one call, which spares the page the intermediate layout that put_Bounds
    // followed by put_ZoomFactor could show.
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom_factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(OpaqueHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(OpaqueHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(OpaqueHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                               EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent_window) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent_window) = 0;
    // For a moved host window. The web view's own bounds are relative to the parent and do not
    // change then, yet popups and other things placed in screen coordinates have to follow.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    // Shuts the web view down, which releasing a pointer does not do while other references
    // remain. It belongs before the release of the last pointer, and the web view is of no use
    // afterwards.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // Returns a pointer with a reference added, which the caller releases. The same COM rule
    // covers the other interface pointers handed out through a ** parameter.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** core_webview) = 0;
};

// Continues the controller's vtable, so its two methods are slots 26 and 27. Get it with
// QueryInterface: a cast from ICoreWebView2Controller would compile, but on a runtime without this
// version the call would run past the end of the table.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) = 0;
    // The colour goes by value as a 4-byte struct. It is what shows before a page has painted and
    // behind a page without a background of its own.
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) = 0;
};

// The page side of the web view: navigation, scripts, messages and events. Its own methods take
// slots 3 to 60, and methods are counted, not lines, since several declarations cover two lines.
// Anything added must go after slot 60 and, as COM interfaces do not grow, into a derived
// interface with its own id.
struct ICoreWebView2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    // Starts the navigation and returns. Whether the page loaded is told later, by the
    // NavigationCompleted event, so a success code here does not mean that there is a page.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html_content) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(OpaqueHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(OpaqueHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(OpaqueHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(OpaqueHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(OpaqueHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
    // Takes the same handler type as add_NavigationCompleted. One object registered for both could
    // not tell from its arguments' type whether the page or a frame had finished.
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                                  EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(OpaqueHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(OpaqueHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                       EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR java_script, OpaqueHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR java_script, OpaqueHandler* handler) = 0;
    // The image format is an enum in the runtime's interface; a plain int has the same 32 bits and
    // keeps the call's layout.
    virtual HRESULT STDMETHODCALLTYPE CapturePreview(int image_format, IStream* image_stream, OpaqueHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR web_message_as_json) = 0;
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR web_message_as_string) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(OpaqueHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR method_name, LPCWSTR parameters_as_json,
                                                                 OpaqueHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can_go_back) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can_go_forward) = 0;
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
    virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR event_name, IUnknown** receiver) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    // Slot 44. Without a handler that marks the request as handled, the runtime opens a popup
    // window of its own, outside the program's window.
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                            EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* handler,
                                                              EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
    // Slot 48. The title event carries no text, so its handler calls this on the sender to read
    // the new title.
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(OpaqueHandler* handler,
                                                                          EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains_full_screen_element) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(OpaqueHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int resource_context) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri, int resource_context) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(OpaqueHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

// Nine switches, each a get_ and put_ pair, in slots 3 to 20. Pair number n, counted from 0, has
// its get_ at 3 + 2n and its put_ at 4 + 2n: the zoom control is pair 7, so
// put_IsZoomControlEnabled is slot 18.
struct ICoreWebView2Settings : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) = 0;
    // A changed setting takes effect with the next navigation, so settings meant for the first
    // page have to be made before Navigate is called.
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;
};

// Valid for the length of the Invoke call that receives it. As with the other argument objects, a
// handler that wants to keep it must add a reference.
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* is_success) = 0;
    // Has a meaning when get_IsSuccess gives FALSE. A cancelled navigation also counts as
    // unsuccessful and reports OPERATION_CANCELED, which need not be a network failure.
    virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* web_error_status) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigation_id) = 0;
};

struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* key_event_kind) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtual_key) = 0;
    // An INT of 32 bits, not the pointer-sized LPARAM of a window procedure. With an LPARAM
    // variable in a 64-bit program the runtime would write only half of it.
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* physical_key_status) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    // Must be set before Invoke returns, as this interface offers no deferral. TRUE keeps the key
    // from the web view, so a shortcut of the program does not also act on the page.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// Note the order: put_ before get_ for NewWindow and Handled, unlike the key event's arguments.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    // Slot 4, with the getter in slot 5. The two have different parameters but both take a single
    // pointer, so a swap would not fail at the call; it would make the runtime treat one kind of
    // pointer as the other.
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* new_window) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** new_window) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* is_user_initiated) = 0;
    // Lets the answer wait until after Invoke has returned, for instance until another web view
    // has been created. The request stays open until Complete is called on the deferral.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) = 0;
};

// Only the first method is declared, slot 3. The base interface ends there; further details of a
// failure belong to later versions with ids of their own.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) = 0;
};

struct ICoreWebView2Deferral : IUnknown {
    // To be called once on every path, failures included: a deferral that is never completed
    // leaves the page's request pending.
    virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// What the page asked for in its window.open call. Left and Top count only when get_HasPosition
// gives TRUE, Height and Width only when get_HasSize does.
struct ICoreWebView2WindowFeatures : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Left(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Top(UINT32* value) = 0;
    // Height comes before Width, slots 7 and 8. Both take a UINT32*, so changing the order would
    // go unnoticed by the compiler and exchange the two sizes.
    virtual HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayMenuBar(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayStatus(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayToolbar(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayScrollBars(BOOL* value) = 0;
};

// --- Handler interfaces the program implements (each: IUnknown, then Invoke) ---------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // The error code has to be tested first, as there is no environment to use after a failure.
    // The pointer is borrowed for the call, so a handler that keeps the environment adds a
    // reference.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, ICoreWebView2Environment* result) = 0;
};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    // Follows the same rule as the environment's handler. If the reference is not added here, the
    // controller can be destroyed as soon as Invoke returns, and the web view with it.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, ICoreWebView2Controller* result) = 0;
};
struct ICoreWebView2DocumentTitleChangedEventHandler : IUnknown {
    // The arguments carry nothing, hence the bare IUnknown; what changed is read from the sender.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    // Invoke runs on the thread that created the web view, while the page waits for the answer.
    // Work that takes long, or that itself needs messages pumped, should go behind a deferral.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};
struct ICoreWebView2ZoomFactorChangedEventHandler : IUnknown {
    // The sender is the controller and not the web view, because zoom belongs to the controller.
    // The new factor is read from it with get_ZoomFactor.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};
struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
    // Also sent by the controller. Key events reach the program this way because, with the focus
    // in the page, the keys go to the browser's window and not through the program's own message
    // loop.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                             ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// --- The loader's entry point (WebView2Loader.dll, reached through GetProcAddress) -----------

using CreateCoreWebView2EnvironmentWithOptionsFn = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_executable_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environment_created_handler);
// A narrow string because GetProcAddress takes export names in no other form. Its result is cast
// to the function type above, so the compiler checks neither the spelling nor the parameters; a
// wrong name gives a null pointer at run time.
inline constexpr const char* kCreateEnvironmentExport = "CreateCoreWebView2EnvironmentWithOptions";

// The interface id of a declared interface, for QueryInterface and the handlers' answers.
template <class I> constexpr const IID& iid_of();
// The general template has no body, so asking for an interface without a specialisation fails the
// build instead of giving a wrong id. The result is a reference to the one inline constant, which
// lives as long as the program, so callers may keep its address.
template <> constexpr const IID& iid_of<ICoreWebView2Environment>() { return IID_ICoreWebView2Environment; }
template <> constexpr const IID& iid_of<ICoreWebView2Controller>() { return IID_ICoreWebView2Controller; }
template <> constexpr const IID& iid_of<ICoreWebView2Controller2>() { return IID_ICoreWebView2Controller2; }
template <> constexpr const IID& iid_of<ICoreWebView2>() { return IID_ICoreWebView2; }
template <> constexpr const IID& iid_of<ICoreWebView2Settings>() { return IID_ICoreWebView2Settings; }
template <> constexpr const IID& iid_of<ICoreWebView2NavigationCompletedEventArgs>() { return IID_ICoreWebView2NavigationCompletedEventArgs; }
template <> constexpr const IID& iid_of<ICoreWebView2AcceleratorKeyPressedEventArgs>() { return IID_ICoreWebView2AcceleratorKeyPressedEventArgs; }
template <> constexpr const IID& iid_of<ICoreWebView2NewWindowRequestedEventArgs>() { return IID_ICoreWebView2NewWindowRequestedEventArgs; }
template <> constexpr const IID& iid_of<ICoreWebView2ProcessFailedEventArgs>() { return IID_ICoreWebView2ProcessFailedEventArgs; }
// For the handlers, this lets one class template implement any of them: it takes the interface as
// its parameter and finds the id to answer to here. A new handler interface needs its id above and
// a line in this list.
template <> constexpr const IID& iid_of<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>() { return IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler; }
template <> constexpr const IID& iid_of<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>() { return IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler; }
template <> constexpr const IID& iid_of<ICoreWebView2DocumentTitleChangedEventHandler>() { return IID_ICoreWebView2DocumentTitleChangedEventHandler; }
template <> constexpr const IID& iid_of<ICoreWebView2NewWindowRequestedEventHandler>() { return IID_ICoreWebView2NewWindowRequestedEventHandler; }
template <> constexpr const IID& iid_of<ICoreWebView2NavigationCompletedEventHandler>() { return IID_ICoreWebView2NavigationCompletedEventHandler; }
template <> constexpr const IID& iid_of<ICoreWebView2ZoomFactorChangedEventHandler>() { return IID_ICoreWebView2ZoomFactorChangedEventHandler; }
template <> constexpr const IID& iid_of<ICoreWebView2AcceleratorKeyPressedEventHandler>() { return IID_ICoreWebView2AcceleratorKeyPressedEventHandler; }
template <> constexpr const IID& iid_of<ICoreWebView2ProcessFailedEventHandler>() { return IID_ICoreWebView2ProcessFailedEventHandler; }

}  // namespace webview2
