#pragma once
// Owners for GDI objects and menus: an early return can neither leak one nor leave an object
// selected in a device context.
#include <memory>
#include <type_traits>

#include "core/base/win32.h"

namespace ltu {

struct GdiObjectDeleter {
    void operator()(HGDIOBJ object) const { if (object) DeleteObject(object); }
};
template <class Handle>
using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectDeleter>;

struct MenuDeleter {
    void operator()(HMENU menu) const { if (menu) DestroyMenu(menu); }
};
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;

// Selects an object into a device context and puts the old one back when it goes.
class SelectGuard {
public:
    SelectGuard(HDC dc, HGDIOBJ object) : dc_(dc), old_(object ? SelectObject(dc, object) : nullptr) {}
    SelectGuard(const SelectGuard&) = delete;
    SelectGuard& operator=(const SelectGuard&) = delete;
    ~SelectGuard() { if (old_) SelectObject(dc_, old_); }

private:
    HDC dc_;
    HGDIOBJ old_;
};

}  // namespace ltu
