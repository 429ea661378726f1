#pragma once
// The log viewer ("文件" > "日志查看器"): the tunnel logs under logs\ (frp_*.log), the end of the
// selected one read-only, and a button that opens the logs folder. It only reads the logs, with
// full sharing, so the output monitors go on appending and renaming while it is open.
#include <string>
#include <vector>

#include "core/base/win32.h"

namespace ltu {

// Opens the log viewer over `owner`, or brings the open one to the front. Window thread.
void open_log_viewer(HWND owner);

// The names (without the folder) of the files logs\frp_*.log, folders left out, in ascending
// order of their UTF-16 code units ("frp_mc.log" before "frp_mc_<start time>.log"). Empty when
// there is no such file or no folder.
std::vector<std::wstring> list_log_files();
// The text to show for logs\<name>: the whole file, or of a file above 1 MiB its last 1,048,576
// bytes after a line that says so; UTF-8 decoded, invalid sequences shown as U+FFFD.
// "(无法读取日志文件)" when the file cannot be opened.
std::wstring read_log_tail(const std::wstring& name);

// Control ids (the tests drive the window by them).
enum LogViewerControl : int {
    kLogList = 5101,
    kLogText = 5102,
    kLogRefresh = 5103,
    kLogOpenFolder = 5104,
};

}  // namespace ltu
