/*
 * Paints a title bar with five buttons, the title and the count of running tunnels, and turns
 * clicks into messages to the parent window. Buttons are numbered 1 to 5 from left to right and 0
 * stands for the rest of the bar; title_bar_area_at maps a point to that number. The mouse
 * handlers store the hovered and pressed numbers and invalidate the bar, and the next WM_PAINT
 * draws the highlights from them. Painting and hit test each work out the button positions from
 * kButtonWidth, so a change to the layout has to be made in both.
 */
#include "desktop/title_bar.h"

#include <windowsx.h>

#include <cstdio>
#include <string>

#include "desktop/background_workers.h"
#include "desktop/gdi_objects.h"
#include "desktop/main_window.h"
#include "desktop/window_ids.h"

namespace ltu {
namespace {

constexpr int kButtonWidth = 46;
constexpr int kIconSize = 24;
constexpr int kIconLeft = 102;
// The two left buttons end at 92 and the icon spans 102 to 126, which leaves 10 pixels before the
// title.
constexpr int kTitleLeft = 136;

constexpr COLORREF kBackground = RGB(0x1E, 0x1F, 0x22);
constexpr COLORREF kBottomLine = RGB(0x12, 0x13, 0x15);
constexpr COLORREF kHighlight = RGB(0x34, 0x36, 0x3A);
constexpr COLORREF kCloseHighlight = RGB(0xC4, 0x2B, 0x1C);
constexpr COLORREF kText = RGB(0xDE, 0xDF, 0xE2);
constexpr COLORREF kCountRunning = RGB(0x7E, 0xD9, 0x81);
constexpr COLORREF kCountNone = RGB(0x96, 0x98, 0x9E);

// Window-thread state: the button under the mouse and the one the left button went down on.
int title_bar_hover = 0;
// In both variables 0 means no button.
int title_bar_pressed = 0;

GdiObject<HFONT> make_font(int height) {
    return GdiObject<HFONT>(CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                                        L"Microsoft YaHei UI"));
}

void fill(HDC dc, RECT r, COLORREF colour) {
    GdiObject<HBRUSH> brush(CreateSolidBrush(colour));
    FillRect(dc, &r, brush.get());
}

void line(HDC dc, int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

// The button's area, highlighted when it is under the mouse or pressed.
RECT button_area(HDC dc, int index, int left, int h, COLORREF highlight) {
    RECT area{left, 0, left + kButtonWidth, h};
    if (index == title_bar_hover || index == title_bar_pressed) fill(dc, area, highlight);
    return area;
}

void draw_text(HDC dc, const std::wstring& text, RECT r, HFONT font, COLORREF colour, UINT format) {
    // A null font selects the stock GUI font; the reload symbol is drawn that way, and so is any
    // text whose font could not be created.
    SelectGuard font_guard(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    SetTextColor(dc, colour);
    DrawTextW(dc, text.c_str(), -1, &r, format | DT_NOPREFIX);
}

void paint_title_bar(HWND hwnd, HDC dc, const RECT& r) {
    const int w = r.right - r.left, h = r.bottom - r.top, c = h / 2;
    SetBkMode(dc, TRANSPARENT);
    fill(dc, r, kBackground);
    {
        GdiObject<HPEN> pen(CreatePen(PS_SOLID, 1, kBottomLine));
        SelectGuard pen_guard(dc, pen.get());
        line(dc, 0, h - 1, w, h - 1);
    }
    SelectGuard white_pen(dc, GetStockObject(WHITE_PEN));

    button_area(dc, 1, 0, h, kHighlight);  // the menu: three lines
    // LineTo leaves out its end point, so each line covers x = 16 to 29 around the button's centre
    // at 23.
    for (int y : {c - 2, c, c + 2}) line(dc, kButtonWidth / 2 - 7, y, kButtonWidth / 2 + 7, y);
    draw_text(dc, L"\u21BB", button_area(dc, 2, kButtonWidth, h, kHighlight), nullptr, kText,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);

    if (HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101), IMAGE_ICON,
                                                   kIconSize, kIconSize, 0))) {
        DrawIconEx(dc, kIconLeft, (h - kIconSize) / 2, icon, kIconSize, kIconSize, 0, nullptr, DI_NORMAL);
        DestroyIcon(icon);
    }

    // The count the workers keep: the paint never waits for tunnels_mutex.
    const int running = running_tunnel_count();
    // The temporary font object lives until the end of the full expression, so its handle stays
    // valid throughout draw_text. The title stops at w - 328, 10 pixels before the count, and the
    // count stops at w - 148, 10 pixels before the first right-hand button.
    draw_text(dc, main_window_title(), {kTitleLeft, 0, w - 328, h}, make_font(20).get(), kText,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    wchar_t count[64];
    swprintf(count, 64, L"隧道 %d 个运行中", running);
    draw_text(dc, count, {w - 318, 0, w - 148, h}, make_font(14).get(), running >= 1 ? kCountRunning : kCountNone,
              DT_RIGHT | DT_VCENTER | DT_SINGLELINE);

    const bool maximised = IsZoomed(GetParent(hwnd));
    // For w = 1000 the three right-hand buttons start at 862, 908 and 954, as in
    // title_bar_area_at.
    RECT b = button_area(dc, 3, w - 3 * kButtonWidth, h, kHighlight);
    line(dc, b.left + 15, c, b.left + 31, c);
    b = button_area(dc, 4, w - 2 * kButtonWidth, h, kHighlight);
    if (maximised) {
        // Two overlapping frames; the upper right one is drawn second and so lies on top.
        Rectangle(dc, b.left + 15, c - 3, b.left + 25, c + 8);
        Rectangle(dc, b.left + 21, c - 8, b.left + 31, c + 3);
    } else {
        Rectangle(dc, b.left + 15, c - 7, b.left + 31, c + 7);
    }
    b = button_area(dc, 5, w - kButtonWidth, h, kCloseHighlight);
    line(dc, b.left + 15, c - 8, b.left + 31, c + 8);
    line(dc, b.left + 31, c - 8, b.left + 15, c + 8);
}

int hit_test(HWND hwnd, LPARAM lp) {
    RECT r{};
    GetClientRect(hwnd, &r);
    // A client rectangle starts at 0,0, so right and bottom are the width and height. GET_X_LPARAM
    // and GET_Y_LPARAM keep the sign of coordinates outside the window.
    return title_bar_area_at(r.right, r.bottom, GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
}

void on_paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r{};
    GetClientRect(hwnd, &r);
    paint_title_bar(hwnd, dc, r);
    EndPaint(hwnd, &ps);
}

void on_mouse_move(HWND hwnd, LPARAM lp) {
    const int index = hit_test(hwnd, lp);
    // Mouse moves come often, so the bar is repainted only when the hovered button changes.
    if (index != title_bar_hover) {
        title_bar_hover = index;
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    // A leave request is used up by the WM_MOUSELEAVE it produces, so each move asks again;
    // without it the highlight would stay after the mouse has left.
    TRACKMOUSEEVENT track{.cbSize = sizeof(track), .dwFlags = TME_LEAVE, .hwndTrack = hwnd};
    TrackMouseEvent(&track);
}

void on_mouse_leave(HWND hwnd) {
    if (title_bar_hover == 0) return;
    title_bar_hover = 0;
    InvalidateRect(hwnd, nullptr, FALSE);
}

void on_button_down(HWND hwnd, LPARAM lp) {
    title_bar_pressed = hit_test(hwnd, lp);
    InvalidateRect(hwnd, nullptr, FALSE);
    if (title_bar_pressed == 0) {
        // The caption: the system drags the main window from here.
        ReleaseCapture();
        SendMessageW(GetParent(hwnd), WM_NCLBUTTONDOWN, HTCAPTION, 0);
    }
}

// A click counts only when the button went down and up on the same button of the bar.
void on_button_up(HWND hwnd, LPARAM lp) {
    const int index = hit_test(hwnd, lp);
    const int pressed = title_bar_pressed;
    // Reset before the messages below, since SendMessageW returns only when the parent has handled
    // them and the button would count as pressed until then.
    title_bar_pressed = 0;
    InvalidateRect(hwnd, nullptr, FALSE);
    if (index == 0 || index != pressed) return;
    if (index == 1) SendMessageW(GetParent(hwnd), WM_APP_TITLEBAR_MENU, 0, 0);
    else SendMessageW(GetParent(hwnd), WM_APP_TITLEBAR_BUTTON, static_cast<WPARAM>(index), 0);
}

}  // namespace

int title_bar_area_at(int w, int h, int x, int y) {
    const bool in_height = y >= 0 && y < h;
    if (in_height && x >= 0 && x < kButtonWidth) return 1;
    if (in_height && x >= kButtonWidth && x < 2 * kButtonWidth) return 2;
    // With w = 1000, x = 910 gives d = 48 and so button 4, while x = 1000 gives d = 138, just past
    // the last button, and so 0.
    const int d = x - (w - 3 * kButtonWidth);  // the right-hand buttons test only x
    if (d < 0) return 0;
    if (d < kButtonWidth) return 3;
    if (d < 2 * kButtonWidth) return 4;
    if (d < 3 * kButtonWidth) return 5;
    return 0;
}

LRESULT CALLBACK title_bar_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT: on_paint(hwnd); return 0;
    case WM_ERASEBKGND: return 1;  // the paint covers everything
    case WM_MOUSEMOVE: on_mouse_move(hwnd, lp); return 0;
    case WM_MOUSELEAVE: on_mouse_leave(hwnd); return 0;
    case WM_LBUTTONDOWN: on_button_down(hwnd, lp); return 0;
    case WM_LBUTTONUP: on_button_up(hwnd, lp); return 0;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace ltu
