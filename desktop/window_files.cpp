/*
 * Turns the window rectangle and the page zoom into short texts and back, and keeps each text in
 * its own file. The format and parse functions touch no file; the save and read functions join
 * them to the two paths. Values are checked when read, so an unacceptable placement or zoom never
 * reaches the caller. The one shared state is the zoom handler, which set_zoom calls after saving.
 */
#include "desktop/window_files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <utility>

#include "core/base/file_read.h"
#include "core/base/file_replace.h"

namespace ltu {
namespace {

const wchar_t* const kWinposFile = L"lib\\winpos";
const wchar_t* const kZoomFile = L"lib\\zoom";
// Both files hold a few numbers; anything past this is not ours and is not read.
constexpr std::size_t kFileLimit = 256;

constexpr long kMinWidth = 900;
constexpr long kMinHeight = 600;

// Created on the first call, so a handler can be installed at any time; until then it is empty,
// which set_zoom tests for.
std::function<void(double)>& zoom_handler() {
    static std::function<void(double)> handler;
    return handler;
}

// The file's first bytes, read without line-feed translation; nothing when it cannot be opened.
std::optional<std::string> read_small_file(const wchar_t* path) { return read_file_head(path, kFileLimit); }

// Replaces the file whole, without line-feed translation; silent when that fails.
void write_small_file(const wchar_t* path, const std::string& text) { (void)replace_file(path, text); }

// LONG is as wide as int on Windows, so values that pass survive the casts to LONG unchanged.
bool fits_int(long long value) {
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

// The origin is negative when a monitor lies left of or above the primary one: left -1920 and
// width 3840 give right 1920.
RECT virtual_screen() {
    int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    return RECT{left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN), top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

}  // namespace

std::string format_window_placement(const RECT& rect) {
    std::ostringstream text;
    text << rect.left << '\n' << rect.top << '\n' << (rect.right - rect.left) << '\n' << (rect.bottom - rect.top);
    return text.str();
}

// "120\n80\n1600\n900" gives the rectangle 120, 80, 1720, 980. A text that ends early leaves
// height 0 and fails the size check.
std::optional<RECT> parse_window_placement(std::string_view text, const RECT& screen) {
    std::istringstream in{std::string(text)};
    long long numbers[4] = {0, 0, 0, 0};
    for (long long& n : numbers) {
        if (!(in >> n)) {
            // A number too large for long long fails but still stores the type's limit, so it is
            // reset.
            n = 0;
            break;
        }
    }
    const auto [left, top, width, height] = numbers;
    if (width < kMinWidth || height < kMinHeight) return std::nullopt;
    // Numbers that do not fit a rectangle cannot describe a window on any screen.
    if (!fits_int(left) || !fits_int(top) || !fits_int(left + width) || !fits_int(top + height)) return std::nullopt;
    RECT rect{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width),
              static_cast<LONG>(top + height)};
    RECT common{};
    // Right and bottom edges are exclusive: on a screen spanning 0 to 1920, left 1919 passes and
    // left 1920 does not.
    if (!IntersectRect(&common, &rect, &screen)) return std::nullopt;
    return rect;
}

void save_window_placement(HWND window) {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return;
    write_small_file(kWinposFile, format_window_placement(rect));
}

bool read_window_placement(RECT& rect) {
    std::optional<std::string> text = read_small_file(kWinposFile);
    if (!text) return false;
    std::optional<RECT> placement = parse_window_placement(*text, virtual_screen());
    if (!placement) return false;
    // Assigned only after acceptance, so a false return leaves the caller's rectangle untouched.
    rect = *placement;
    return true;
}

std::string format_zoom(double factor) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", factor);
    return text;
}

double parse_zoom(std::string_view text) {
    // strtod needs a terminating null, which a string_view does not promise.
    std::string copy(text);
    char* end = nullptr;
    double factor = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str()) return 1.0;
    // A NaN fails both comparisons and so gives 1.0 as well.
    return factor >= kMinZoom && factor <= kMaxZoom ? factor : 1.0;
}

double read_zoom() {
    std::optional<std::string> text = read_small_file(kZoomFile);
    return text ? parse_zoom(*text) : 1.0;
}

void save_zoom(double factor) { write_small_file(kZoomFile, format_zoom(factor)); }

double clamp_zoom(double factor) {
    // Tested first because a NaN fails both comparisons below and would be returned unchanged.
    if (std::isnan(factor)) return 1.0;
    return factor < kMinZoom ? kMinZoom : factor > kMaxZoom ? kMaxZoom : factor;
}

void set_zoom_handler(std::function<void(double)> handler) { zoom_handler() = std::move(handler); }

double set_zoom(double factor) {
    factor = clamp_zoom(factor);
    save_zoom(factor);
    if (zoom_handler()) zoom_handler()(factor);
    return factor;
}

}  // namespace ltu
