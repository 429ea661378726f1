// The settings window: the port in config.ini, the Run value, the zoom buttons, and that it says
// "设置已保存" only for a save that happened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/autostart.h"
#include "desktop/settings_window.h"
#include "desktop/window_files.h"
#include "window_driver.h"

using namespace ltu;

namespace {

const wchar_t kSaved[] = L"设置已保存。\n本地端口将在下次启动隧道时生效。";
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The Run value's data as the registry holds it, or nothing when it is absent.
std::optional<std::wstring> run_value() {
    wchar_t data[1024] = {};
    DWORD size = sizeof data, type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"岚途客户端", RRF_RT_ANY, &type, data, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    return std::wstring(data);
}

class SettingsWindow : public WithOwnerWindow {
protected:
    void SetUp() override {
        WithOwnerWindow::SetUp();
        ASSERT_TRUE(CreateDirectoryW(L"lib", nullptr));
        ASSERT_EQ(set_autostart(false), ERROR_SUCCESS);
    }
    void TearDown() override {
        set_autostart(false);
        WithOwnerWindow::TearDown();
    }

    HWND open() { return open_tool(open_settings_window, L"LTUSettings"); }

    // Types the port, sets the box and presses "保存"; returns the message box's text.
    std::wstring save(HWND window, const wchar_t* port, bool autostart, const std::wstring& screenshot = {}) {
        SetDlgItemTextW(window, kSettingsPortEdit, port);
        SendDlgItemMessageW(window, kSettingsAutostartBox, BM_SETCHECK, autostart ? BST_CHECKED : BST_UNCHECKED, 0);
        return answer_message_box([&] { click(window, kSettingsSave); }, screenshot);
    }
};

}  // namespace

TEST_F(SettingsWindow, OpensOnceCentredOverItsOwnerWithTheFilesValues) {
    write_file("config.ini", "#本地端口\r\n  local_port = 3000  \r\nlocal_port=4000\r\n");
    HWND window = open();
    ASSERT_NE(window, nullptr);
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"岚途 - 设置");
    EXPECT_EQ(GetWindow(window, GW_OWNER), owner_);
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
    RECT rect{}, outer{};
    GetWindowRect(window, &rect);
    GetWindowRect(owner_, &outer);
    EXPECT_EQ(rect.right - rect.left, 380);
    EXPECT_EQ(rect.bottom - rect.top, 258);
    EXPECT_EQ(rect.left, outer.left + (outer.right - outer.left - 380) / 2);
    EXPECT_EQ(rect.top, outer.top + (outer.bottom - outer.top - 258) / 2);

    EXPECT_EQ(control_text(window, kSettingsPortEdit), L"3000");  // the first line wins
    EXPECT_EQ(SendDlgItemMessageW(window, kSettingsAutostartBox, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    save_screenshot(window, L"settings_window");

    // A second open brings the same window forward.
    open_settings_window(owner_);
    EXPECT_EQ(windows_of_class(L"LTUSettings"), std::vector<HWND>{window});
    click(window, kSettingsCancel);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(read_file("config.ini"), "#本地端口\r\n  local_port = 3000  \r\nlocal_port=4000\r\n");

    DeleteFileW(L"config.ini");
    window = open();
    EXPECT_EQ(control_text(window, kSettingsPortEdit), L"25565");  // no file
}

// The Run value is the quoted path of the program, and the box shows it at the next open.
TEST_F(SettingsWindow, SavesThePortAndTheAutostartValue) {
    write_file("config.ini", "ui=gui\r\n local_port = 3000\r\n#end\r\n");
    HWND window = open();
    EXPECT_EQ(save(window, L"3001", true, L"settings_saved_box"), kSaved);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(read_file("config.ini"), "ui=gui\r\nlocal_port=3001\r\n#end\r\n");
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    EXPECT_EQ(run_value(), L"\"" + std::wstring(exe) + L"\"");

    window = open();
    EXPECT_EQ(control_text(window, kSettingsPortEdit), L"3001");
    EXPECT_EQ(SendDlgItemMessageW(window, kSettingsAutostartBox, BM_GETCHECK, 0, 0), BST_CHECKED);
    // Cleared and saved again: no value is left; an empty field keeps the file's port.
    EXPECT_EQ(save(window, L"", false), kSaved);
    EXPECT_EQ(run_value(), std::nullopt);
    EXPECT_EQ(read_file("config.ini"), "ui=gui\r\nlocal_port=3001\r\n#end\r\n");
}

TEST_F(SettingsWindow, RefusesAPortOutsideTheRangeAndSaysWhy) {
    write_file("config.ini", "local_port=25565\r\n");
    HWND window = open();
    for (const wchar_t* port : {L"70000", L"0", L"65536", L"99999999999999"}) {
        std::wstring text = save(window, port, true, std::wstring(port) == L"70000" ? L"settings_refused_box" : L"");
        EXPECT_EQ(text, L"本地端口必须是 1 到 65535 之间的整数，设置未保存。") << port;
        EXPECT_TRUE(IsWindow(window)) << port;
    }
    EXPECT_EQ(read_file("config.ini"), "local_port=25565\r\n");
    EXPECT_EQ(run_value(), std::nullopt);

    // Leading zeros are not carried into config.ini (frpc would not read them as a number).
    EXPECT_EQ(save(window, L" 080 ", false), kSaved);
    EXPECT_EQ(read_file("config.ini"), "local_port=80\r\n");
}

TEST_F(SettingsWindow, ReportsAConfigFileItCannotWrite) {
    ASSERT_TRUE(CreateDirectoryW(L"config.ini", nullptr));
    HWND window = open();
    std::wstring text = save(window, L"3001", true);
    EXPECT_EQ(text.rfind(L"无法写入 config.ini，设置未保存，错误码: ", 0), 0u) << text;
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(run_value(), std::nullopt);  // nothing of a refused save is applied
}

TEST_F(SettingsWindow, ZoomButtonsActAtOnce) {
    std::vector<double> applied;
    set_zoom_handler([&](double factor) { applied.push_back(factor); });
    HWND window = open();
    for (auto [id, text] : std::vector<std::pair<int, std::string>>{
             {kSettingsZoom125, "1.25"}, {kSettingsZoom150, "1.5"}, {kSettingsZoom100, "1"}}) {
        EXPECT_EQ(answer_message_box([&] { click(window, id); }), L"");  // no message
        EXPECT_EQ(read_file("lib\\zoom"), text);
    }
    EXPECT_EQ(applied, (std::vector<double>{1.25, 1.5, 1.0}));
    EXPECT_TRUE(IsWindow(window));
    set_zoom_handler(nullptr);
}

// A start from the Run value begins in the system folder; the client moves to its own.
TEST(Autostart, StartInTheSystemFolderMovesToTheProgramsFolder) {
    wchar_t before[MAX_PATH] = {}, system[MAX_PATH] = {}, now[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_FALSE(enter_program_folder_if_started_by_system());  // started elsewhere: stays
    GetCurrentDirectoryW(MAX_PATH, now);
    EXPECT_STREQ(now, before);

    ASSERT_TRUE(SetCurrentDirectoryW(system));
    EXPECT_TRUE(enter_program_folder_if_started_by_system());
    GetCurrentDirectoryW(MAX_PATH, now);
    EXPECT_EQ(std::wstring(now), program_folder());
    SetCurrentDirectoryW(before);
}
