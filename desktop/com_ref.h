#pragma once
// Owners for what WebView2 hands out: interface references (Release once) and task-memory texts
// (CoTaskMemFree once), and the base of the program's own handler objects.
#include <atomic>
#include <string>
#include <utility>

#include "desktop/webview2_abi.h"

namespace ltu {

// One reference to a COM object, released by its owner.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ComRef(std::nullptr_t) {}
    // Takes over a reference the caller already holds.
    static ComRef adopt(T* p) { ComRef r; r.p_ = p; return r; }
    // Adds a reference of its own.
    static ComRef share(T* p) { if (p) p->AddRef(); return adopt(p); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComRef& operator=(ComRef&& o) noexcept { if (this != &o) { reset(); p_ = std::exchange(o.p_, nullptr); } return *this; }
    ~ComRef() { reset(); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T** out() { reset(); return &p_; }
    void reset() { if (T* old = std::exchange(p_, nullptr)) old->Release(); }

    // The object's other interface I, or an empty reference when it has none.
    template <class I>
    ComRef<I> query() const {
        ComRef<I> r;
        if (p_) p_->QueryInterface(webview2::iid_of<I>(), reinterpret_cast<void**>(r.out()));
        return r;
    }

private:
    T* p_ = nullptr;
};

// A text that WebView2 allocated with CoTaskMemAlloc; empty when the call gave none.
class CoTaskText {
public:
    CoTaskText() = default;
    CoTaskText(const CoTaskText&) = delete;
    CoTaskText& operator=(const CoTaskText&) = delete;
    ~CoTaskText() { CoTaskMemFree(p_); }
    LPWSTR* out() { CoTaskMemFree(std::exchange(p_, nullptr)); return &p_; }
    std::wstring text() const { return p_ ? std::wstring(p_) : std::wstring(); }

private:
    LPWSTR p_ = nullptr;
};

// The COM half of a handler object: the reference count and QueryInterface for IUnknown and the
// handler's own interface. Objects start with one reference, the creator's.
template <class Interface>
class ComHandler : public Interface {
public:
    virtual ~ComHandler() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == webview2::iid_of<Interface>()) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(count_.fetch_add(1) + 1); }
    ULONG STDMETHODCALLTYPE Release() override {
        long left = count_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

private:
    std::atomic<long> count_{1};
};

// A new handler object, owned by the returned reference; WebView2 takes its own when given it.
template <class Handler, class... Args>
ComRef<Handler> make_handler(Args&&... args) {
    return ComRef<Handler>::adopt(new Handler(std::forward<Args>(args)...));
}

}  // namespace ltu
