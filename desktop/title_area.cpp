/*
 * Paints the parent window's title on a dark strip and passes mouse actions on to the parent,
 * keeping no state between messages. A left press becomes a press on the parent's caption, a right
 * release the message for the menu.
 */
#include "desktop/title_area.h"

#include "desktop/window_ids.h"

namespace ltu {
namespace {

constexpr COLORREF kBackground = RGB(32, 34, 37);
constexpr COLORREF kText = RGB(0xDE, 0xDF, 0xE2);

void paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r{};
    GetClientRect(hwnd, &r);
    HBRUSH background = CreateSolidBrush(kBackground);
    FillRect(dc, &r, background);
    DeleteObject(background);
    wchar_t title[256] = L"";
    // Read afresh at each paint and cut to 255 characters, so a changed title shows once the strip
    // is repainted.
    GetWindowTextW(GetParent(hwnd), title, 256);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kText);
    HFONT font = CreateFontW(20, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Microsoft YaHei UI");
    HGDIOBJ old_font = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    r.left += 14;
    DrawTextW(dc, title, -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    // The old font goes back first, because a font must not be deleted while it is selected into a
    // DC.
    SelectObject(dc, old_font);
    if (font) DeleteObject(font);
    EndPaint(hwnd, &ps);
}

}  // namespace

LRESULT CALLBACK title_bar_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT: paint(hwnd); return 0;
    case WM_LBUTTONDOWN:
        // Let the system move the main window as if its caption were dragged.
        ReleaseCapture();
        SendMessageW(GetParent(hwnd), WM_NCLBUTTONDOWN, HTCAPTION, 0);
        return 0;
    case WM_RBUTTONUP: SendMessageW(GetParent(hwnd), WM_APP_TITLEBAR_MENU, 0, 0); return 0;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace ltu
