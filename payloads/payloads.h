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

// Writes a carried program to `path` (relative to the working folder): a file already there is
// deleted first (a failed deletion is ignored), then the file is created and written whole. 0 on
// success; 1 when it cannot be created (for instance while a program started from it still runs),
// after "无法创建临时文件。" on the error stream and "请使用管理员身份运行程序" on standard output.
// A failed write is not reported.
int write_payload_file(const char* path, PayloadImage image);

}  // namespace ltu
