#pragma once
// The programs that the client carries inside its own executable.
#include <cstdint>
#include <span>

namespace ltu {

using PayloadImage = std::span<const std::uint8_t>;

PayloadImage curl_exe_image();  // curl for Windows, written to lib\curl.exe when none is on the PATH
PayloadImage frp_exe_image();   // the frp client, written to lib\frp.exe
PayloadImage updater_image();   // the updater, written to update.exe before a package is handed over
PayloadImage webview2_loader_image();  // WebView2Loader.dll, written to lib\ in the window's mode

}  // namespace ltu
