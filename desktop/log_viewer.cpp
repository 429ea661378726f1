/*
 * Builds a tool window with a list of log files beside a read-only text pane, and fills both from
 * the logs folder under the current directory. Creation adds the controls and then runs the same
 * refresh as the refresh button; a click in the list reloads only the text. Both routes end in
 * read_log_tail, which opens the file anew each time, so nothing is cached and a growing log shows
 * new lines only after another click or refresh. The one state kept between messages is the window
 * handle, cleared when the window is destroyed.
 */
#include "desktop/log_viewer.h"

#include <algorithm>

#include <shellapi.h>

#include "core/base/text.h"
#include "core/base/unique_handle.h"
#include "desktop/tool_window.h"

namespace ltu {
namespace {

// Declared ahead because kLogViewerKind below stores its address.
LRESULT CALLBACK log_viewer_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

const ToolWindowKind kLogViewerKind{L"LTULogs", L"岚途 - 日志查看器", 1000, 720, log_viewer_proc};
// Null while no viewer is open; open_log_viewer passes it on and WM_DESTROY clears it.
HWND log_viewer_window = nullptr;

// Of a longer log only the end is shown.
constexpr LONGLONG kTailBytes = 1024 * 1024;

// These texts take the place of a log's content in the text pane, so a failure shows there and not
// in a message box.
const wchar_t* const kNoLogs = L"(logs 目录下暂无日志文件，请先启动隧道生成日志)";
const wchar_t* const kUnreadable = L"(无法读取日志文件)";
// The edit control breaks lines at \r\n, hence the pairs around the note.
const wchar_t* const kCutNote = L"\r\n......(以上内容过长已省略，仅显示末尾 1MB)......\r\n";
const wchar_t* const kHint =
    L"提示：启动隧道后日志自动记录在 logs 文件夹，可点击\"打开日志文件夹\"查看原始文件。";

// The length excludes the terminator that LB_GETTEXT writes, so the buffer has one unit more and
// is then cut to the count copied. A bad index gives an empty string.
std::wstring list_item_text(HWND list, LRESULT index) {
    LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    LRESULT copied = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied == LB_ERR ? 0 : static_cast<size_t>(copied));
    return text;
}

void show_selected(HWND window) {
    HWND list = GetDlgItem(window, kLogList);
    HWND text = GetDlgItem(window, kLogText);
    LRESULT index = SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (list == nullptr || text == nullptr || index == LB_ERR) return;
    SetWindowTextW(text, read_log_tail(list_item_text(list, index)).c_str());
}

// Refills the list and shows the file that was selected, or the first one when it is gone.
void refresh_log_viewer(HWND window) {
    HWND list = GetDlgItem(window, kLogList);
    HWND text = GetDlgItem(window, kLogText);
    if (list == nullptr || text == nullptr) return;
    // The selection must be read before LB_RESETCONTENT, which drops it along with the items.
    LRESULT selected = SendMessageW(list, LB_GETCURSEL, 0, 0);
    std::wstring remembered = selected == LB_ERR ? std::wstring() : list_item_text(list, selected);

    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    std::vector<std::wstring> names = list_log_files();
    if (names.empty()) {
        // With no files the list stays empty and without a selection, so names[index] below is
        // reached only with at least one name.
        SetWindowTextW(text, kNoLogs);
        return;
    }
    for (const std::wstring& name : names) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    // The list box has no LBS_SORT, so its items keep the order of names and one index serves
    // both. An empty remembered name matches no file and gives index 0.
    auto found = std::find(names.begin(), names.end(), remembered);
    size_t index = found == names.end() ? 0 : static_cast<size_t>(found - names.begin());
    SendMessageW(list, LB_SETCURSEL, index, 0);
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the text has to be set here as well.
    SetWindowTextW(text, read_log_tail(names[index]).c_str());
}

// The folder itself is handed to the shell, so a path with blanks or commas opens as it is.
void open_logs_folder() {
    // The first call returns the size with the terminator, the second the length without it. For
    // D:\app these are 7 and 6, so the resize drops the terminator before \logs is appended.
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(n, L'\0');
    folder.resize(GetCurrentDirectoryW(n, folder.data()));
    folder += L"\\logs";
    // The result is not used: a folder that cannot be opened is not reported.
    (void)ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void on_create(HWND window) {
    // LBS_NOTIFY makes the list report selection changes; without it show_selected would never
    // run.
    add_control(window, L"LISTBOX", L"", WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 12, 12, 230,
                580, kLogList);
    HWND text = add_control(window, L"EDIT", L"", WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY,
                            250, 12, 738, 580, kLogText);
    // The edit's default limit (about 32,000 characters) would cut a 1 MiB log short.
    SendMessageW(text, EM_SETLIMITTEXT, 0, 0);
    add_control(window, L"BUTTON", L"刷新", WS_TABSTOP, 250, 600, 90, 30, kLogRefresh);
    add_control(window, L"BUTTON", L"打开日志文件夹", WS_TABSTOP, 350, 600, 160, 30, kLogOpenFolder);
    add_control(window, L"STATIC", kHint, 0, 12, 640, 976, 20, 0);
    // Comes last because the refresh looks up the list and the text pane by their ids.
    refresh_log_viewer(window);
}

void on_command(HWND window, int id, int notification) {
    if (id == kLogList && notification == LBN_SELCHANGE) show_selected(window);
    else if (id == kLogRefresh) refresh_log_viewer(window);
    else if (id == kLogOpenFolder) open_logs_folder();
}

LRESULT CALLBACK log_viewer_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CREATE: on_create(window); return 0;
    case WM_COMMAND: on_command(window, LOWORD(wparam), HIWORD(wparam)); return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    // Without this reset a later open would be given the handle of a destroyed window.
    case WM_DESTROY: log_viewer_window = nullptr; return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

void open_log_viewer(HWND owner) { open_tool_window(log_viewer_window, kLogViewerKind, owner); }

std::vector<std::wstring> list_log_files() {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    // The path is relative, so the list, read_log_tail and open_logs_folder all depend on the
    // process's current directory. A missing folder and a pattern without a match both end in the
    // empty result.
    HANDLE find = FindFirstFileW(L"logs\\frp_*.log", &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(entry.cFileName);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    // The order in which the search returns names depends on the file system, so it is fixed here.
    std::sort(names.begin(), names.end());
    return names;
}

std::wstring read_log_tail(const std::wstring& name) {
    UniqueHandle file(CreateFileW((L"logs\\" + name).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return kUnreadable;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) return kUnreadable;
    // A file of 1,500,000 bytes is read from offset 451,424 to its end, 1,048,576 bytes; one of
    // exactly 1,048,576 bytes counts as whole.
    bool cut = size.QuadPart > kTailBytes;
    if (cut) {
        LARGE_INTEGER start{.QuadPart = size.QuadPart - kTailBytes};
        if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) return kUnreadable;
    }
    // A log that grows meanwhile is read up to the size seen here: one snapshot, at most 1 MiB.
    std::string bytes(static_cast<size_t>(cut ? kTailBytes : size.QuadPart), '\0');
    DWORD read = 0;
    // An empty file skips the read and gives an empty text, not the unreadable message.
    if (!bytes.empty() && !ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) {
        return kUnreadable;
    }
    // A file that shrank after its size was taken yields fewer bytes. The unread rest would be
    // zeros, and the edit control ends its text at the first zero.
    bytes.resize(read);
    // Invalid UTF-8 (such as a character cut at the 1 MiB boundary) shows as U+FFFD, not dropped.
    std::wstring text = utf8_to_wide(bytes);
    return cut ? kCutNote + text : text;
}

}  // namespace ltu
