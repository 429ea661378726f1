// The log viewer over logs\frp_*.log: the list's order, the last 1 MiB, refresh and selection.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "desktop/log_viewer.h"
#include "tunnels/tunnel_process.h"
#include "../offline_tunnel.h"
#include "window_driver.h"

using namespace ltu;

namespace {

const wchar_t kNoLogs[] = L"(logs 目录下暂无日志文件，请先启动隧道生成日志)";
const wchar_t kCutNote[] = L"\r\n......(以上内容过长已省略，仅显示末尾 1MB)......\r\n";
constexpr size_t kMiB = 1024 * 1024;

class LogViewer : public WithOwnerWindow {
protected:
    HWND open() { return open_tool(open_log_viewer, L"LTULogs"); }
    void select(HWND window, int index) {
        HWND list = GetDlgItem(window, kLogList);
        SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(kLogList, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    }
};

}  // namespace

TEST_F(LogViewer, WithoutLogsItSaysHowToGetOne) {
    HWND window = open();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(list_box_rows(GetDlgItem(window, kLogList)).empty());
    EXPECT_EQ(control_text(window, kLogText), kNoLogs);
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right - rect.left, 1000);
    EXPECT_EQ(rect.bottom - rect.top, 720);
    open_log_viewer(owner_);
    EXPECT_EQ(windows_of_class(L"LTULogs").size(), 1u);
}

// frp_mc.log sorts before the moved-aside frp_mc_<start time>.log ("." before "_"); folders and
// other files are left out; the selection survives "刷新" while its file exists.
TEST_F(LogViewer, ListsTheTunnelLogsAndKeepsTheSelection) {
    ASSERT_TRUE(CreateDirectoryW(L"logs", nullptr));
    write_file("logs\\frp_mc.log", "[2026-1-1 10:00:00] [系统] 隧道 mc 启动\nstart proxy success\n");
    write_file("logs\\frp_mc_2026-1-1_09-00-00.log", "old run\n");
    write_file("logs\\frp_Alpha.log", "alpha\n");
    write_file("logs\\other.txt", "not a tunnel log");
    ASSERT_TRUE(CreateDirectoryW(L"logs\\frp_folder.log", nullptr));

    HWND window = open();
    HWND list = GetDlgItem(window, kLogList);
    const std::vector<std::wstring> names{L"frp_Alpha.log", L"frp_mc.log", L"frp_mc_2026-1-1_09-00-00.log"};
    EXPECT_EQ(list_log_files(), names);
    EXPECT_EQ(list_box_rows(list), names);
    EXPECT_EQ(control_text(window, kLogText), L"alpha\n");  // the first file is shown

    select(window, 1);
    EXPECT_EQ(control_text(window, kLogText),
              utf8_to_wide("[2026-1-1 10:00:00] [系统] 隧道 mc 启动\nstart proxy success\n"));
    pump_messages(200);
    save_screenshot(window, L"log_viewer");

    // The monitor goes on writing while the viewer is open; "刷新" reads the file again.
    write_file("logs\\frp_mc.log", "grown\n");
    click(window, kLogRefresh);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(control_text(window, kLogText), L"grown\n");

    // The selected file is gone: the first one is selected and shown.
    DeleteFileW(L"logs\\frp_mc.log");
    click(window, kLogRefresh);
    EXPECT_EQ(list_box_rows(list), (std::vector<std::wstring>{L"frp_Alpha.log", L"frp_mc_2026-1-1_09-00-00.log"}));
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(control_text(window, kLogText), L"alpha\n");
}

TEST_F(LogViewer, ShowsOnlyTheLastMebibyteOfALongLog) {
    ASSERT_TRUE(CreateDirectoryW(L"logs", nullptr));
    // 3 MiB whose last MiB starts inside a three-byte character (with its last two bytes).
    std::string head(2 * kMiB - 1, 'a');
    std::string line = std::string(63, 'z') + "\n";
    std::string tail = "\xE4\xB8\x80";
    while (tail.size() < kMiB + 1) tail += line;
    tail.resize(kMiB + 1);
    write_file("logs\\frp_big.log", head + tail);
    std::wstring shown = read_log_tail(L"frp_big.log");
    ASSERT_EQ(shown.rfind(kCutNote, 0), 0u);
    std::wstring rest = shown.substr(std::wstring(kCutNote).size());
    EXPECT_EQ(rest.substr(0, 2), L"\uFFFD\uFFFD");  // the cut character, replaced, not dropped
    EXPECT_EQ(rest.size(), kMiB);                   // 2 replacements + (1 MiB - 2) ASCII bytes

    std::string exact(kMiB, 'b');
    write_file("logs\\frp_exact.log", exact);
    EXPECT_EQ(read_log_tail(L"frp_exact.log"), std::wstring(kMiB, L'b'));  // whole, no note

    write_file("logs\\frp_empty.log", "");
    EXPECT_EQ(read_log_tail(L"frp_empty.log"), L"");
    write_file("logs\\frp_bad.log", "ok \xFF\xFE end");
    EXPECT_EQ(read_log_tail(L"frp_bad.log"), L"ok \uFFFD\uFFFD end");
    EXPECT_EQ(read_log_tail(L"frp_missing.log"), L"(无法读取日志文件)");

    // A log the monitor holds open for writing is read all the same, and the whole tail reaches
    // the text field (whose default limit is far below 1 MiB).
    HANDLE writer = CreateFileW(L"logs\\frp_big.log", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    HWND window = open();
    HWND list = GetDlgItem(window, kLogList);
    std::vector<std::wstring> rows = list_box_rows(list);
    int big = static_cast<int>(std::find(rows.begin(), rows.end(), L"frp_big.log") - rows.begin());
    select(window, big);
    EXPECT_EQ(GetWindowTextLengthW(GetDlgItem(window, kLogText)), static_cast<int>(shown.size()));
    CloseHandle(writer);
}

// A tunnel started through the real code (the carried frp client stand-in, offline mode): its
// log is listed and shown while its monitor still holds it open for appending.
TEST_F(LogViewer, ShowsARunningTunnelsLog) {
    ASSERT_TRUE(CreateDirectoryW(L"lib", nullptr));
    prepare_offline_tunnel();
    SetEnvironmentVariableW(L"LTU_FRPC_STANDIN", L"success");
    {
        std::lock_guard<std::mutex> lock(tunnels_mutex);
        EXPECT_EQ(start_tunnel_result("mc").substr(0, 10), R"({"code":0,)");
    }

    HWND window = open();
    EXPECT_EQ(list_box_rows(GetDlgItem(window, kLogList)), std::vector<std::wstring>{L"frp_mc.log"});
    std::wstring text = control_text(window, kLogText);
    EXPECT_NE(text.find(L"start proxy success"), std::wstring::npos) << wide_to_utf8(text);
    EXPECT_NE(text.find(L"[系统] 隧道 mc 启动成功"), std::wstring::npos) << wide_to_utf8(text);
    pump_messages(200);
    save_screenshot(window, L"log_viewer_tunnel");

    {
        std::lock_guard<std::mutex> lock(tunnels_mutex);
        stop_all_tunnels();
    }
    Sleep(300);  // let the monitor see its pipe close before the folder goes
    SetEnvironmentVariableW(L"LTU_FRPC_STANDIN", nullptr);
}

// "打开日志文件夹" hands the folder itself to the shell, so a path with blanks and commas opens
// the logs folder and not some part of its path.
TEST_F(LogViewer, OpensTheLogsFolderWhateverItsPath) {
    ASSERT_TRUE(CreateDirectoryW(L"a b,c", nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(L"a b,c"));
    ASSERT_TRUE(CreateDirectoryW(L"logs", nullptr));
    HWND window = open();
    click(window, kLogOpenFolder);

    // The shell's folder window (CabinetWClass on Windows, ExplorerWClass under wine), named after
    // the folder, in a process of its own.
    std::vector<HWND> found;
    for (int waited = 0; waited < 15000 && found.empty(); waited += 100) {
        pump_messages(100);
        found = top_level_windows([](const TopLevelWindow& w) {
            bool folder = w.class_name == L"CabinetWClass" || w.class_name == L"ExplorerWClass";
            return !w.own && folder && w.title == L"logs" && IsWindowVisible(w.window);
        });
    }
    ASSERT_FALSE(found.empty()) << "no folder window named logs";
    save_screenshot(found.front(), L"log_viewer_opened_folder");
    PostMessageW(found.front(), WM_CLOSE, 0, 0);
}
