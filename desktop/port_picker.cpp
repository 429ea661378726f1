#include "desktop/port_picker.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <iphlpapi.h>
#include <tlhelp32.h>

#include "core/base/unique_handle.h"
#include "desktop/tool_window.h"

namespace ltu {
namespace {

LRESULT CALLBACK port_picker_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

const ToolWindowKind kPortPickerKind{L"LTUPorts", L"岚途 - 端口选择器", 600, 500, port_picker_proc};
HWND port_picker_window = nullptr;

const wchar_t* const kHint =
    L"提示：双击某个进程即可把它的监听端口复制到剪贴板，再到创建隧道时粘贴到\"本地端口\"。\n"
    L"例如联机《我的世界》请选择 javaw.exe 对应的 25565 端口。";

// A table that keeps growing while it is read is given up after this many reads.
constexpr int kTableReads = 4;
constexpr size_t kNameWidth = 24;

struct PortRow {
    std::wstring text;
    unsigned short port;
};
// The list's rows in list order; the placeholder row of an empty list is not among them.
std::vector<PortRow> port_entries;

// The local port of a table row: the low 16 bits, in network byte order.
unsigned short row_port(DWORD field) {
    return static_cast<unsigned short>(((field & 0xFF) << 8) | ((field >> 8) & 0xFF));
}

// Appends the listeners of one family's owner table (TableType: MIB_TCPTABLE_OWNER_PID or
// MIB_TCP6TABLE_OWNER_PID).
template <typename TableType>
void add_listeners(ULONG family, std::vector<ListeningPort>& ports) {
    std::vector<BYTE> buffer;
    bool read = read_sized_table(buffer, [family](void* table, DWORD* size) {
        return GetExtendedTcpTable(table, size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
    });
    if (!read || buffer.size() < sizeof(DWORD)) return;
    const auto* table = reinterpret_cast<const TableType*>(buffer.data());
    // Never past the end of what was read, whatever the count says.
    size_t room = (buffer.size() - offsetof(TableType, table)) / sizeof(table->table[0]);
    size_t count = std::min<size_t>(table->dwNumEntries, room);
    for (size_t i = 0; i < count; ++i) {
        const auto& row = table->table[i];
        if (row.dwState != MIB_TCP_STATE_LISTEN) continue;
        unsigned short port = row_port(row.dwLocalPort);
        if (port != 0) ports.push_back({row.dwOwningPid, port});
    }
}

DWORD last_error() {
    DWORD error = GetLastError();
    return error != 0 ? error : ERROR_GEN_FAILURE;
}

// Puts the text on the clipboard as CF_UNICODETEXT. The clipboard is opened with the picker as
// its owner (EmptyClipboard would otherwise leave it ownerless and SetClipboardData failing), and
// memory the clipboard did not take is freed. Returns 0, or the Windows error code.
DWORD copy_to_clipboard(HWND owner, const std::wstring& text) {
    if (!OpenClipboard(owner)) return last_error();
    DWORD error = 0;
    HGLOBAL memory = nullptr;
    if (!EmptyClipboard()) {
        error = last_error();
    } else if ((memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) == nullptr) {
        error = last_error();
    } else if (void* bytes = GlobalLock(memory); bytes == nullptr) {
        error = last_error();
    } else {
        std::memcpy(bytes, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        GlobalUnlock(memory);
        if (SetClipboardData(CF_UNICODETEXT, memory) != nullptr) memory = nullptr;  // the clipboard's now
        else error = last_error();
    }
    if (memory != nullptr) GlobalFree(memory);
    CloseClipboard();
    return error;
}

void fill_port_list(HWND window) {
    HWND list = GetDlgItem(window, kPortList);
    if (list == nullptr) return;
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    port_entries.clear();
    std::vector<ListeningPort> ports = list_listening_ports();
    std::map<DWORD, std::wstring> names = list_process_names();
    // Stable, so a port's IPv4 row stays before its IPv6 row.
    std::stable_sort(ports.begin(), ports.end(),
                     [](const ListeningPort& a, const ListeningPort& b) { return a.port < b.port; });
    for (const ListeningPort& p : ports) {
        auto name = names.find(p.process_id);
        std::wstring text = port_row_text(name == names.end() ? L"(未知进程)" : name->second, p.process_id, p.port);
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        port_entries.push_back({std::move(text), p.port});
    }
    if (port_entries.empty()) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"(未检测到监听端口)"));
}

void copy_selected_port(HWND window) {
    LRESULT index = SendDlgItemMessageW(window, kPortList, LB_GETCURSEL, 0, 0);
    // No selection, or the placeholder row.
    if (index == LB_ERR || static_cast<size_t>(index) >= port_entries.size()) return;
    std::wstring port = std::to_wstring(port_entries[static_cast<size_t>(index)].port);
    if (DWORD error = copy_to_clipboard(window, port); error != 0) {
        show_message(window, L"端口 " + port + L" 未能复制到剪贴板，错误码: " + std::to_wstring(error),
                     MB_ICONWARNING);
        return;
    }
    show_message(window, L"端口 " + port + L" 已复制到剪贴板，请到创建隧道页面粘贴到\"本地端口\"。",
                 MB_ICONINFORMATION);
}

void on_create(HWND window) {
    add_control(window, L"LISTBOX", L"", WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 12, 12, 576,
                380, kPortList);
    add_control(window, L"BUTTON", L"刷新", WS_TABSTOP, 12, 402, 90, 30, kPortRefresh);
    add_control(window, L"STATIC", kHint, 0, 12, 442, 576, 40, 0);
    fill_port_list(window);
}

void on_command(HWND window, int id, int notification) {
    if (id == kPortList && notification == LBN_DBLCLK) copy_selected_port(window);
    else if (id == kPortRefresh) fill_port_list(window);
}

LRESULT CALLBACK port_picker_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CREATE: on_create(window); return 0;
    case WM_COMMAND: on_command(window, LOWORD(wparam), HIWORD(wparam)); return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_DESTROY:
        port_picker_window = nullptr;
        port_entries.clear();
        return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

void open_port_picker(HWND owner) { open_tool_window(port_picker_window, kPortPickerKind, owner); }

bool read_sized_table(std::vector<BYTE>& table, const std::function<DWORD(void* buffer, DWORD* size)>& read) {
    DWORD size = 0;
    if (read(nullptr, &size) != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
    for (int attempt = 0; attempt < kTableReads; ++attempt) {
        table.assign(size, 0);
        DWORD result = read(table.data(), &size);
        if (result == NO_ERROR) return true;
        // Grown since the size was asked: the call has put the new size in `size`.
        if (result != ERROR_INSUFFICIENT_BUFFER || size == 0) break;
    }
    table.clear();
    return false;
}

std::vector<ListeningPort> list_listening_ports() {
    std::vector<ListeningPort> ports;
    add_listeners<MIB_TCPTABLE_OWNER_PID>(AF_INET, ports);
    add_listeners<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, ports);
    return ports;
}

std::map<DWORD, std::wstring> list_process_names() {
    std::map<DWORD, std::wstring> names;
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return names;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        names[entry.th32ProcessID] = entry.szExeFile;
    }
    return names;
}

std::wstring port_row_text(const std::wstring& name, DWORD process_id, unsigned port) {
    std::wstring text = name;
    if (text.size() < kNameWidth) text.append(kNameWidth - text.size(), L' ');
    return text + L" (PID " + std::to_wstring(process_id) + L") -> 端口 " + std::to_wstring(port);
}

}  // namespace ltu
