// The hand-written WebView2 declarations against the slot numbers of the vendor's header. A slot
// off by one sends every call on real Windows to the wrong method, and the stand-in loader, built
// from the same declarations, could never notice: only this test can.
#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "desktop/webview2_abi.h"

using namespace webview2;

namespace {

// The index noted by the last recorder function that ran. The value -1 lies outside 0..63 and so
// means that no recorder function was reached.
int called_slot = -1;

// One function is instantiated per slot number. It declares only the object pointer, although the
// interface methods pass more: on x64 the caller owns the argument space, so further arguments are
// simply never read.
template <int N>
HRESULT STDMETHODCALLTYPE record_slot(void*) {
    // Storing N also makes every body different, so a linker that folds identical functions cannot
    // give two slots the same address.
    called_slot = N;
    return S_OK;
}

using Slot = void (*)();
// Must exceed the highest slot tested, because a call past the end would jump through whatever
// lies behind the table. The highest expected slot is 60, which fits in 0..63.
constexpr int kSlots = 64;

// The pack N carries 0..kSlots-1, so that entry i of the array is the address of record_slot<i>.
template <int... N>
std::array<Slot, kSlots> make_table(std::integer_sequence<int, N...>) {
    // The cast only brings the addresses to one element type. No function is ever called as a
    // Slot; the call goes through the interface's own signature.
    return {reinterpret_cast<Slot>(&record_slot<N>)...};
}
// Lives for the whole run, since each SlotRecorder keeps a bare pointer into it.
const std::array<Slot, kSlots> slot_table = make_table(std::make_integer_sequence<int, kSlots>());

// An object whose vtable is kSlots distinct functions, each noting its own index: calling a
// method through a declared interface tells the slot that the declaration gives it.
struct SlotRecorder {
    // Must stay the first member, and the struct must have no virtual functions: a COM call reads
    // the vtable pointer at offset 0 of the object.
    const Slot* vtable = slot_table.data();

    template <class I>
    I* as() { return reinterpret_cast<I*>(this); }
};

template <class I, class Call>
int slot_of(Call call) {
    SlotRecorder recorder;
    // Without this reset, a call that reached no recorder would report the previous case's slot.
    called_slot = -1;
    call(recorder.as<I>());
    return called_slot;
}

// Slots count from 0, and the three methods of IUnknown take 0..2, so an interface's first own
// method sits at 3. A derived interface keeps its base's slots and adds its own after them:
// Controller2 expects put_ZoomFactor at 8 like Controller, but put_DefaultBackgroundColor at 27,
// beyond Controller's get_CoreWebView2 at 25.
TEST(WebView2Abi, MethodsSitInTheVendorsSlots) {
    // These only give the calls something to pass. The recorder functions read no argument, which
    // is also why nullptr will do for the output pointers.
    RECT r{};
    EventRegistrationToken token{};
    struct Case {
        const char* method;
        int actual;
        int expected;
    } cases[] = {
        {"ICoreWebView2::Navigate", slot_of<ICoreWebView2>([](auto* i) { i->Navigate(L""); }), 5},
        {"ICoreWebView2::get_Settings", slot_of<ICoreWebView2>([](auto* i) { i->get_Settings(nullptr); }), 3},
        {"ICoreWebView2::get_Source", slot_of<ICoreWebView2>([](auto* i) { i->get_Source(nullptr); }), 4},
        {"ICoreWebView2::add_NavigationCompleted", slot_of<ICoreWebView2>([&](auto* i) { i->add_NavigationCompleted(nullptr, &token); }), 15},
        {"ICoreWebView2::add_ProcessFailed", slot_of<ICoreWebView2>([&](auto* i) { i->add_ProcessFailed(nullptr, &token); }), 25},
        {"ICoreWebView2::Reload", slot_of<ICoreWebView2>([](auto* i) { i->Reload(); }), 31},
        {"ICoreWebView2::add_NewWindowRequested", slot_of<ICoreWebView2>([&](auto* i) { i->add_NewWindowRequested(nullptr, &token); }), 44},
        {"ICoreWebView2::add_DocumentTitleChanged", slot_of<ICoreWebView2>([&](auto* i) { i->add_DocumentTitleChanged(nullptr, &token); }), 46},
        {"ICoreWebView2::get_DocumentTitle", slot_of<ICoreWebView2>([](auto* i) { i->get_DocumentTitle(nullptr); }), 48},
        {"ICoreWebView2::remove_WindowCloseRequested", slot_of<ICoreWebView2>([&](auto* i) { i->remove_WindowCloseRequested(token); }), 60},
        {"Controller::put_IsVisible", slot_of<ICoreWebView2Controller>([](auto* i) { i->put_IsVisible(TRUE); }), 4},
        {"Controller::put_Bounds", slot_of<ICoreWebView2Controller>([&](auto* i) { i->put_Bounds(r); }), 6},
        {"Controller::get_ZoomFactor", slot_of<ICoreWebView2Controller>([](auto* i) { i->get_ZoomFactor(nullptr); }), 7},
        {"Controller::put_ZoomFactor", slot_of<ICoreWebView2Controller>([](auto* i) { i->put_ZoomFactor(1.0); }), 8},
        {"Controller::add_ZoomFactorChanged", slot_of<ICoreWebView2Controller>([&](auto* i) { i->add_ZoomFactorChanged(nullptr, &token); }), 9},
        {"Controller::add_AcceleratorKeyPressed", slot_of<ICoreWebView2Controller>([&](auto* i) { i->add_AcceleratorKeyPressed(nullptr, &token); }), 19},
        {"Controller::Close", slot_of<ICoreWebView2Controller>([](auto* i) { i->Close(); }), 24},
        {"Controller::get_CoreWebView2", slot_of<ICoreWebView2Controller>([](auto* i) { i->get_CoreWebView2(nullptr); }), 25},
        {"Controller2::put_ZoomFactor", slot_of<ICoreWebView2Controller2>([](auto* i) { i->put_ZoomFactor(1.0); }), 8},
        {"Controller2::put_DefaultBackgroundColor", slot_of<ICoreWebView2Controller2>([](auto* i) { i->put_DefaultBackgroundColor({}); }), 27},
        {"Environment::CreateCoreWebView2Controller", slot_of<ICoreWebView2Environment>([](auto* i) { i->CreateCoreWebView2Controller(nullptr, nullptr); }), 3},
        {"Settings::put_AreDevToolsEnabled", slot_of<ICoreWebView2Settings>([](auto* i) { i->put_AreDevToolsEnabled(FALSE); }), 12},
        {"Settings::put_IsBuiltInErrorPageEnabled", slot_of<ICoreWebView2Settings>([](auto* i) { i->put_IsBuiltInErrorPageEnabled(FALSE); }), 20},
        {"NavigationCompletedArgs::get_IsSuccess", slot_of<ICoreWebView2NavigationCompletedEventArgs>([](auto* i) { i->get_IsSuccess(nullptr); }), 3},
        {"AcceleratorArgs::get_VirtualKey", slot_of<ICoreWebView2AcceleratorKeyPressedEventArgs>([](auto* i) { i->get_VirtualKey(nullptr); }), 4},
        {"AcceleratorArgs::put_Handled", slot_of<ICoreWebView2AcceleratorKeyPressedEventArgs>([](auto* i) { i->put_Handled(TRUE); }), 8},
        // put_ before get_ here, the other way round from the key event's arguments.
        {"NewWindowArgs::put_Handled", slot_of<ICoreWebView2NewWindowRequestedEventArgs>([](auto* i) { i->put_Handled(TRUE); }), 6},
        {"NewWindowArgs::get_Handled", slot_of<ICoreWebView2NewWindowRequestedEventArgs>([](auto* i) { i->get_Handled(nullptr); }), 7},
        {"NewWindowArgs::get_WindowFeatures", slot_of<ICoreWebView2NewWindowRequestedEventArgs>([](auto* i) { i->get_WindowFeatures(nullptr); }), 10},
        {"ProcessFailedArgs::get_ProcessFailedKind", slot_of<ICoreWebView2ProcessFailedEventArgs>([](auto* i) { i->get_ProcessFailedKind(nullptr); }), 3},
        {"EnvironmentCompleted::Invoke", slot_of<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>([](auto* i) { i->Invoke(S_OK, nullptr); }), 3},
        {"ControllerCompleted::Invoke", slot_of<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>([](auto* i) { i->Invoke(S_OK, nullptr); }), 3},
        {"TitleChanged::Invoke", slot_of<ICoreWebView2DocumentTitleChangedEventHandler>([](auto* i) { i->Invoke(nullptr, nullptr); }), 3},
        {"NewWindow::Invoke", slot_of<ICoreWebView2NewWindowRequestedEventHandler>([](auto* i) { i->Invoke(nullptr, nullptr); }), 3},
        {"NavigationCompleted::Invoke", slot_of<ICoreWebView2NavigationCompletedEventHandler>([](auto* i) { i->Invoke(nullptr, nullptr); }), 3},
        {"ZoomChanged::Invoke", slot_of<ICoreWebView2ZoomFactorChangedEventHandler>([](auto* i) { i->Invoke(nullptr, nullptr); }), 3},
        {"Accelerator::Invoke", slot_of<ICoreWebView2AcceleratorKeyPressedEventHandler>([](auto* i) { i->Invoke(nullptr, nullptr); }), 3},
        {"ProcessFailed::Invoke", slot_of<ICoreWebView2ProcessFailedEventHandler>([](auto* i) { i->Invoke(nullptr, nullptr); }), 3},
    };
    // The calls were already made while the array was being filled. EXPECT rather than ASSERT lets
    // the loop go on, so one run names every misplaced method.
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.method;
}

// These types cross the binary interface by value or through pointers, so a size that differs
// would shift fields or let one side write beyond the other's storage.
TEST(WebView2Abi, StructsHaveTheVendorsSizes) {
    EXPECT_EQ(sizeof(EventRegistrationToken), 8u);
    EXPECT_EQ(sizeof(COREWEBVIEW2_PHYSICAL_KEY_STATUS), 24u);
    EXPECT_EQ(sizeof(COREWEBVIEW2_COLOR), 4u);
    EXPECT_EQ(sizeof(COREWEBVIEW2_KEY_EVENT_KIND), 4u);
    // BOOL is a four-byte integer, unlike the usual one-byte C++ bool. An output parameter
    // declared with the smaller type would have its neighbours overwritten.
    EXPECT_EQ(sizeof(BOOL), 4u);
}

}  // namespace
