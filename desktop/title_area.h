#pragma once
// The title bar child (class LTUTitleBar) in its plain form: the window's title on a dark strip;
// dragging it moves the window, a right click opens the main menu.
#include "core/base/win32.h"

namespace ltu {

LRESULT CALLBACK title_bar_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace ltu
