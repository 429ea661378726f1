#pragma once
// What the window remembers between runs, each in a small text file under lib\ of the working
// folder: where the main window was (lib\winpos) and how far the page was zoomed (lib\zoom).
// Both files are optional: a missing, unreadable or unacceptable file gives the defaults.
// Window thread only; nothing else uses these files.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/win32.h"

namespace ltu {

// --- lib\winpos: left, top, width and height as plain decimal integers, each of the first three
// followed by one line feed, no line feed after the last ("120\n80\n1600\n900").

std::string format_window_placement(const RECT& rect);
// The rectangle (left, top, right, bottom) that a lib\winpos text gives: the four numbers in
// turn, any white space between them; a number that cannot be read counts as 0 and ends the
// reading. Accepted only when at least 900 by 600 (the main window's smallest size) and sharing a
// pixel with `screen`; an accepted rectangle is used as it is.
std::optional<RECT> parse_window_placement(std::string_view text, const RECT& screen);
// Writes the window's rectangle of this moment (GetWindowRect, whatever its state) to lib\winpos.
// Nothing is written when the rectangle cannot be read or the file cannot be created.
void save_window_placement(HWND window);
// True, with `rect` set, when lib\winpos gives a placement that parse_window_placement accepts
// on the virtual screen of this moment; false leaves the main window to its default placement.
bool read_window_placement(RECT& rect);

// --- lib\zoom: the page's zoom factor (1 = 100 %) in the shortest general form with six
// significant digits ("1", "1.25", "0.3"), no line feed.

constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 4.0;

std::string format_zoom(double factor);
// The first number of a lib\zoom text when it lies in [0.25, 4.0]; otherwise 1.0.
double parse_zoom(std::string_view text);
// lib\zoom's factor, 1.0 when the file is missing or does not give an acceptable one.
double read_zoom();
// Writes the factor as it is (also one outside [0.25, 4.0] that the runtime reports on its own;
// the next read_zoom replaces it by 1.0). Nothing happens when the file cannot be created.
void save_zoom(double factor);
// The factor limited to [0.25, 4.0]; a factor that is not a number gives 1.0.
double clamp_zoom(double factor);

// Where set_zoom hands the factor on: the main window installs the step that stores it as the
// page's zoom and passes it to the WebView2 controller. Without one only lib\zoom changes.
void set_zoom_handler(std::function<void(double)> handler);
// The settings window's zoom buttons: clamps the factor, saves it to lib\zoom, hands it to the
// zoom handler and returns it. (The controller's zoom-changed event then saves it once more.)
double set_zoom(double factor);

}  // namespace ltu
