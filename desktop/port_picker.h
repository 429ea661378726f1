#pragma once
// The port picker ("文件" > "端口选择器"): every TCP port on which a process of the machine
// listens, with the program's name and process id, sorted by port; a double click copies the
// port to the clipboard for the web console's tunnel form.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/base/win32.h"

namespace ltu {

// Opens the port picker over `owner`, or brings the open one to the front. Window thread.
void open_port_picker(HWND owner);

struct ListeningPort {
    DWORD process_id;
    unsigned short port;  // host byte order, never 0
};

// The listeners of the TCP owner tables: IPv4 rows in table order, then IPv6 rows. A family whose
// table cannot be read gives none; a process listening over both families gives two.
std::vector<ListeningPort> list_listening_ports();
// Process id -> program file name (for example javaw.exe) from one process snapshot; empty when
// the snapshot cannot be taken.
std::map<DWORD, std::wstring> list_process_names();
// One row: the name filled up with blanks to 24 characters (a longer one whole), then
// " (PID <id>) -> 端口 <port>".
std::wstring port_row_text(const std::wstring& name, DWORD process_id, unsigned port);

// Reads a table whose size is asked first: `read(buffer, size)` answers
// ERROR_INSUFFICIENT_BUFFER with the size needed for a null buffer, NO_ERROR once it fits. A table
// that grew between the question and the read is read again at its new size. True with `table`
// filled when it was read.
bool read_sized_table(std::vector<BYTE>& table, const std::function<DWORD(void* buffer, DWORD* size)>& read);

// Control ids (the tests drive the window by them).
enum PortPickerControl : int {
    kPortList = 5201,
    kPortRefresh = 5202,
};

}  // namespace ltu
