// The window's decisions that need no window: its first place, popup places, zoom keys, F11,
// which addresses reach the shell, runtime versions, the installer's signature, the title bar's
// areas, the tray menu's tunnel items.
#include <gtest/gtest.h>

#include "desktop/main_window.h"
#include "desktop/popup_window.h"
#include "desktop/shell_open.h"
#include "desktop/title_bar.h"
#include "desktop/tray_menu.h"
#include "desktop/webview2_runtime.h"
#include "desktop/webview_host.h"
#include "temp_folder.h"

namespace ltu {
namespace {

std::string text_of(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

TEST(MainWindowRect, EightyEightPercentOfTheWorkAreaWithinItsLimits) {
    struct {
        RECT work;
        const char* expected;
    } cases[] = {
        {{0, 0, 1920, 1040}, "115,62 1689x915"},
        {{0, 0, 1280, 720}, "40,0 1200x720"},      // height 633 raised to 800, then lowered to 720
        {{0, 0, 1024, 900}, "0,50 1024x800"},      // narrower than 1200: exactly as wide as the area
        {{100, 30, 2020, 1070}, "215,92 1689x915"},  // the work area's origin is added
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(choose_main_window_rect(c.work, std::nullopt)), c.expected) << c.expected;
    RECT saved{10, 20, 1010, 820};
    EXPECT_EQ(text_of(choose_main_window_rect({0, 0, 1920, 1040}, saved)), "10,20 1000x800");
}

TEST(PopupPlace, CentredOverTheMainWindowAndKeptInTheWorkArea) {
    const RECT work{0, 0, 1920, 1040};
    struct {
        RECT main;
        LONG x, y;
    } cases[] = {
        {{115, 62, 1804, 977}, 479, 179},
        {{1500, 500, 3000, 1500}, 1920 - 960, 1040 - 680},  // partly off the right and bottom edges
        {{-800, -300, 200, 300}, 0, 0},                      // off the left and top edges
    };
    for (const auto& c : cases) {
        POINT at = place_popup(c.main, work);
        EXPECT_EQ(at.x, c.x);
        EXPECT_EQ(at.y, c.y);
    }
}

TEST(ZoomKeys, StepsClampAndReset) {
    struct {
        double current;
        UINT key;
        std::optional<double> expected;
    } cases[] = {
        {1.0, VK_OEM_PLUS, 1.1}, {1.0, VK_ADD, 1.1}, {1.0, VK_OEM_MINUS, 0.9}, {1.0, VK_SUBTRACT, 0.9},
        {3.95, VK_OEM_PLUS, 4.0},   // not 4.05
        {0.3, VK_OEM_MINUS, 0.25},  // not 0.2
        {1.5, '0', 1.0}, {1.5, VK_NUMPAD0, 1.0},
        {1.0, 'A', std::nullopt}, {1.0, VK_F5, std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<double> got = zoom_for_key(c.current, c.key);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.key;
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-9) << c.current << " key " << c.key;
        }
    }
}

TEST(FullScreen, TwiceReturnsToWhereTheWindowWas) {
    const RECT window{115, 62, 1804, 977}, monitor{0, 0, 1920, 1080};
    FullScreenStep on = toggle_full_screen(window, RECT{}, monitor);
    EXPECT_EQ(text_of(on.move_to), "0,0 1920x1080");
    EXPECT_EQ(text_of(on.saved), text_of(window));
    // Maximised in between: leaving full screen still goes back to the rectangle saved before it.
    FullScreenStep off = toggle_full_screen(RECT{0, 0, 1920, 1040}, on.saved, monitor);
    EXPECT_EQ(text_of(off.move_to), text_of(window));
    EXPECT_EQ(text_of(off.saved), "0,0 0x0");
}

TEST(ShellOpen, OnlyWebAddressesReachTheShell) {
    struct {
        const wchar_t* address;
        bool web;
    } cases[] = {
        {L"http://localhost:5588/", true}, {L"https://example.com/a?b=c", true}, {L"HTTPS://EXAMPLE.COM", true},
        {L"file:///C:/Windows/System32/calc.exe", false}, {L"C:\\Windows\\notepad.exe", false},
        {L"javascript:alert(1)", false}, {L"ms-settings:", false}, {L"http://", false}, {L"", false},
        {L"https://a.example/\r\nx", false}, {L" http://example.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_web_address(c.address), c.web) << std::wstring(c.address).size();
    EXPECT_FALSE(open_in_browser(L"C:\\Windows\\System32\\cmd.exe"));
}

TEST(RuntimeVersion, EmptyAndZeroVersionsCountAsNoRuntime) {
    EXPECT_TRUE(runtime_version_counts(L"137.0.3296.44"));
    EXPECT_FALSE(runtime_version_counts(L""));
    EXPECT_FALSE(runtime_version_counts(L"0.0.0.0"));  // what an uninstall can leave behind
}

TEST(InstallerSignature, AnUnsignedProgramIsRefused) {
    std::wstring unsigned_exe = program_folder() + L"\\test_child.exe";
    ASSERT_NE(GetFileAttributesW(unsigned_exe.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(installer_signature_valid(unsigned_exe));
    EXPECT_FALSE(installer_signature_valid(program_folder() + L"\\no-such-installer.exe"));
}

// The right-hand buttons test only x; on a bar narrower than 230 the left-hand buttons win.
TEST(TitleBar, AreasUnderThePointer) {
    struct {
        int w, x, y, area;
    } cases[] = {
        {1200, 0, 0, 1},   {1200, 45, 39, 1},  {1200, 46, 20, 2},   {1200, 91, 20, 2},  {1200, 92, 20, 0},
        {1200, 10, 40, 0}, {1200, 10, -1, 0},  {1200, 1061, 20, 0}, {1200, 1062, 5, 3}, {1200, 1108, 5, 4},
        {1200, 1154, 5, 5}, {1200, 1199, 60, 5}, {1200, 1200, 5, 0}, {1200, 600, 20, 0}, {200, 30, 20, 1},
        {200, 80, 20, 2},  {200, 100, 20, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(title_bar_area_at(c.w, 40, c.x, c.y), c.area) << c.w << " " << c.x << "," << c.y;
    }
}

TEST(TrayMenu, TunnelItemsWithTheirStatesAndTheNotes) {
    auto status_of = [](const std::string& name) -> std::optional<int> {
        if (name == "starting") return -2;
        if (name == "running") return 0;
        if (name == "failed") return -1;
        return std::nullopt;
    };
    struct {
        const char* reply;
        std::vector<std::wstring> items;
        std::wstring note;
    } cases[] = {
        {R"({"code":"0","data":[{"Tunnel_name":"starting"},{"Tunnel_name":"running"},{"Tunnel_name":"failed"},)"
         R"({"Tunnel_name":"never"}]})",
         {L"启动中 starting", L"运行中 running", L"已停止 failed", L"已停止 never"}, L""},
        // The second element has no name: the third gets the next index.
        {R"({"data":[{"Tunnel_name":"a"},{"tunnel_name":"b"},7,{"Tunnel_name":"隧道"}]})",
         {L"已停止 a", L"已停止 隧道"}, L""},
        {R"({"code":"0","data":[]})", {}, L"(暂无隧道)"},
        {R"({"code":"-1","msg":"登录已失效"})", {}, L"(获取隧道列表失败)"},
        {R"({"data":{"Tunnel_name":"a"}})", {}, L"(获取隧道列表失败)"},
        {"not json", {}, L"(获取隧道列表失败)"},
        // A name that is not text ends the reading there; the items before it stay.
        {R"({"data":[{"Tunnel_name":"a"},{"Tunnel_name":5},{"Tunnel_name":"c"}]})", {L"已停止 a"},
         L"(获取隧道列表失败)"},
    };
    for (const auto& c : cases) {
        TrayMenuContent content = tray_menu_items(c.reply, status_of);
        std::vector<std::wstring> items;
        for (const auto& item : content.tunnels) items.push_back(item.text);
        EXPECT_EQ(items, c.items) << c.reply;
        EXPECT_EQ(content.note, c.note) << c.reply;
    }
    const TunnelNames stopped = tunnel_names_of(R"({"data":[{"Tunnel_name":"a"},{"Tunnel_name":null}]})");
    EXPECT_TRUE(stopped.is_list);
    EXPECT_FALSE(stopped.complete);
    EXPECT_EQ(stopped.names, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace ltu
