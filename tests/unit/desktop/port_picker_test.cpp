// The port picker: the listener a test opened, with this program's name, sorted by port, and a
// double click that copies the port or says why it could not.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "desktop/port_picker.h"
#include "window_driver.h"

using namespace ltu;

namespace {

// Holds a real loopback listener open for the length of a test, so that the picker has one row
// whose port is known.
class PortPicker : public WithOwnerWindow {
protected:
    void SetUp() override {
        WithOwnerWindow::SetUp();
        WSADATA wsa;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is still zero, so the system picks a free one; getsockname below
        // reads back which, in network byte order.
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener_, 1), 0);
        int size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    void TearDown() override {
        // A test that closed the listener itself leaves INVALID_SOCKET here, for which closesocket
        // just returns an error.
        closesocket(listener_);
        WSACleanup();
        WithOwnerWindow::TearDown();
    }

    HWND open() { return open_tool(open_port_picker, L"LTUPorts"); }
    std::wstring double_click(HWND window, int index, const std::wstring& screenshot = {}) {
        HWND list = GetDlgItem(window, kPortList);
        // LB_SETCURSEL sends no notification to the parent, so the double click is sent by hand.
        // Index -1 clears the selection. The send happens inside answer_message_box because it
        // does not return while a message box is open.
        SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        return answer_message_box([&] {
            SendMessageW(window, WM_COMMAND, MAKEWPARAM(kPortList, LBN_DBLCLK), reinterpret_cast<LPARAM>(list));
        }, screenshot);
    }
    // The row of the test's listener. Windows names this program as its owner; wine 8 reports no
    // owning process for a listener (process id 0), which the picker shows as "(未知进程)".
    std::wstring our_row() const {
        // Reads the system's tables afresh at each call, so the result follows the listener's
        // present state and not the rows the window shows.
        std::vector<ListeningPort> ports = list_listening_ports();
        auto found = std::find_if(ports.begin(), ports.end(), [&](const ListeningPort& p) { return p.port == port_; });
        // This text equals no row, so a caller's search fails and the message says why.
        if (found == ports.end()) return L"(the listener is not in the tables)";
        if (found->process_id == GetCurrentProcessId()) return port_row_text(L"unit_desktop.exe", found->process_id, port_);
        EXPECT_EQ(found->process_id, 0u) << "the listener belongs to another process";
        std::map<DWORD, std::wstring> names = list_process_names();
        auto name = names.find(found->process_id);
        return port_row_text(name == names.end() ? L"(未知进程)" : name->second, found->process_id, port_);
    }

    SOCKET listener_ = INVALID_SOCKET;
    unsigned short port_ = 0;
};

std::wstring clipboard_text() {
    std::wstring text;
    // Fails while another window has the clipboard open; the placeholder then shows up in the
    // failed comparison.
    if (!OpenClipboard(nullptr)) return L"(clipboard busy)";
    // The handle stays the clipboard's property: it is locked, copied from and unlocked, but not
    // freed.
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// The port is what follows the last blank, as in "端口 25565". Comparing numbers matters for the
// sort check: as text, "25565" would come before "80".
unsigned row_port(const std::wstring& row) { return std::stoul(row.substr(row.rfind(L' ') + 1)); }

}  // namespace

TEST(PortRows, NameIsFilledToTwentyFourCharacters) {
    // "javaw.exe" has 9 characters, so 15 blanks fill it to 24; the blank before "(PID" comes on
    // top of that.
    EXPECT_EQ(port_row_text(L"javaw.exe", 4120, 25565),
              L"javaw.exe" + std::wstring(15, L' ') + L" (PID 4120) -> 端口 25565");
    // A name longer than the column is kept whole, with no filling.
    std::wstring long_name(30, L'n');
    EXPECT_EQ(port_row_text(long_name, 1, 80), long_name + L" (PID 1) -> 端口 80");
}

// A table that grows between the size question and the read is read again at its new size.
TEST(PortRows, TableThatGrewIsReadAgain) {
    int calls = 0;
    std::vector<BYTE> table;
    // Imitates a Windows table call. Call 1 is refused and asks for 8 bytes; call 2 brings 8 but
    // now 16 are needed; call 3 brings 16 and is filled.
    EXPECT_TRUE(read_sized_table(table, [&](void* buffer, DWORD* size) -> DWORD {
        ++calls;
        DWORD needed = calls == 1 ? 8 : 16;
        if (buffer == nullptr || *size < needed) {
            *size = needed;
            return ERROR_INSUFFICIENT_BUFFER;
        }
        std::fill_n(static_cast<BYTE*>(buffer), needed, BYTE{7});
        return NO_ERROR;
    }));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(table, std::vector<BYTE>(16, 7));

    // One that never stops growing, and one that cannot be read at all, give nothing.
    DWORD growing = 8;
    // Each call asks for 8 bytes more than the one before, so no buffer is ever big enough; the
    // reader has to limit its own tries for this to return.
    EXPECT_FALSE(read_sized_table(table, [&](void*, DWORD* size) -> DWORD {
        *size = growing += 8;
        return ERROR_INSUFFICIENT_BUFFER;
    }));
    // An error other than a short buffer is no reason to try again with a larger one.
    EXPECT_FALSE(read_sized_table(table, [](void*, DWORD*) -> DWORD { return ERROR_NOT_SUPPORTED; }));
}

TEST_F(PortPicker, ListsTheListenerSortedAndCopiesItsPort) {
    // The snapshot names this program.
    EXPECT_EQ(list_process_names()[GetCurrentProcessId()], L"unit_desktop.exe");

    HWND window = open();
    ASSERT_NE(window, nullptr);
    std::vector<std::wstring> rows = list_box_rows(GetDlgItem(window, kPortList));
    // The window's rows were read before our_row() looks at the tables, so the two agree only if
    // the picker formats the same name, process id and port.
    auto ours = std::find(rows.begin(), rows.end(), our_row());
    ASSERT_NE(ours, rows.end()) << "no row " << testing::PrintToString(our_row());
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(),
                               [](const std::wstring& a, const std::wstring& b) { return row_port(a) < row_port(b); }));
    pump_messages(200);
    save_screenshot(window, L"port_picker");

    std::wstring port = std::to_wstring(port_);
    EXPECT_EQ(double_click(window, static_cast<int>(ours - rows.begin()), L"port_picker_copied_box"),
              L"端口 " + port + L" 已复制到剪贴板，请到创建隧道页面粘贴到\"本地端口\"。");
    EXPECT_EQ(clipboard_text(), port);  // the digits alone

    // No selection: nothing happens.
    EXPECT_EQ(double_click(window, -1), L"");

    // The listener is gone after "刷新".
    std::wstring row = our_row();
    // The row's text had to be taken before this close. Afterwards our_row() would return its
    // placeholder, and the search below would pass whatever the list held.
    closesocket(listener_);
    // Keeps TearDown from closing the same handle value twice, when it might already belong to
    // another socket.
    listener_ = INVALID_SOCKET;
    click(window, kPortRefresh);
    rows = list_box_rows(GetDlgItem(window, kPortList));
    EXPECT_EQ(std::find(rows.begin(), rows.end(), row), rows.end());
}

// Another program holding the clipboard: the picker says the port was not copied.
TEST_F(PortPicker, ClipboardHeldElsewhereIsReported) {
    HWND window = open();
    std::vector<std::wstring> rows = list_box_rows(GetDlgItem(window, kPortList));
    auto ours = std::find(rows.begin(), rows.end(), our_row());
    ASSERT_NE(ours, rows.end());

    // The holder thread reports through this state, so the double click happens only once the
    // clipboard is really taken.
    enum { kTrying, kHolding, kFailed };
    std::atomic<int> state{kTrying};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        // A window of the holder's own makes the clipboard count as open elsewhere. Opening,
        // closing and destroying all stay on this thread, as Windows requires.
        HWND own = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (!OpenClipboard(own)) {
            state = kFailed;
        } else {
            state = kHolding;
            while (!release) Sleep(10);
            CloseClipboard();
        }
        DestroyWindow(own);
    });
    while (state == kTrying) Sleep(10);
    if (state == kFailed) {
        // Joined before FAIL returns from the test: destroying a joinable std::thread would end
        // the whole program.
        holder.join();
        FAIL() << "the clipboard could not be taken for the test";
    }
    // The clipboard is released only after this returns, so it stays held through whatever
    // attempts the picker makes.
    std::wstring text = double_click(window, static_cast<int>(ours - rows.begin()), L"port_picker_failed_box");
    release = true;
    holder.join();
    // Only the start is compared, since the error code at the end may differ.
    EXPECT_EQ(text.rfind(L"端口 " + std::to_wstring(port_) + L" 未能复制到剪贴板，错误码: ", 0), 0u) << text;
}
