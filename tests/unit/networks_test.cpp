// EasyTier networks against the easytier-core stand-in (copied to lib\easytier-core.exe; its
// behaviour comes from the "# standin:" line of lib\easytier.toml), and the LAN announcements.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <iostream>

#include "core/base/text.h"
#include "temp_folder.h"
#include "tunnels/lan_broadcast.h"
#include "tunnels/network_process.h"

using namespace ltu;

namespace {

class Networks : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        ASSERT_TRUE(CreateDirectoryW(L"lib", nullptr));
        const std::wstring standin = program_folder() + L"\\easytier_core_standin.exe";
        ASSERT_TRUE(CopyFileW(standin.c_str(), L"lib\\easytier-core.exe", FALSE));
        std::lock_guard<std::mutex> lock(networks_mutex);
        network_status.clear();
    }
    void TearDown() override {
        stop_all_networks();
        Sleep(300);  // let the monitors see their pipes close before the folder goes
        InTempFolder::TearDown();
    }

    static void behave(const std::string& cue) { write_file("lib\\easytier.toml", "# standin: " + cue + "\nx = 1\n"); }

    static ProcessStatus status(const std::string& name) {
        std::lock_guard<std::mutex> lock(networks_mutex);
        return network_status[name];
    }
};

}  // namespace

TEST_F(Networks, StartListsStatusRefusesASecondStartAndStops) {
    behave("success");
    EXPECT_EQ(start_network_result("mc"), R"({"code":0,"msg":"网络启动成功","data":{"network_name":"mc"}})");
    EXPECT_EQ(list_networks(), std::vector<std::string>{"mc"});
    EXPECT_EQ(get_network_status("mc"), R"({"code":0,"msg":"网络启动成功","data":{"network_name":"mc"}})");

    // A second start is refused and the running network keeps its status.
    EXPECT_EQ(start_network_result("mc"), R"({"code":-1,"msg":"网络已在运行中","data":{"network_name":"mc"}})");
    EXPECT_EQ(status("mc").code, 0);

    EXPECT_TRUE(stop_network("mc"));
    EXPECT_TRUE(list_networks().empty());
    EXPECT_FALSE(stop_network("mc"));
    Sleep(300);  // the ended daemon's monitor leaves the stopped state alone
    EXPECT_EQ(get_network_status("mc"), R"({"code":-2,"msg":"已停止","data":{"network_name":"mc"}})");
    EXPECT_EQ(get_network_status("x"), R"({"code":-2,"msg":"网络不存在","data":{"network_name":"x"}})");
    EXPECT_FALSE(stop_all_networks());
}

TEST_F(Networks, LogStartsWithTheMarkAndAnOlderLogIsMovedAside) {
    behave("success");
    ASSERT_EQ(status("mc").code, -2);
    start_network_result("mc");
    stop_network("mc");
    ASSERT_TRUE(wait_until([] { return file_released(L"logs\\easytier_mc.log"); }, 30000));
    const std::string first = read_file("logs\\easytier_mc.log");
    EXPECT_EQ(first.compare(0, 3, "\xEF\xBB\xBF"), 0);
    EXPECT_NE(first.find("new peer added"), std::string::npos) << first;
    EXPECT_NE(first.find("] [系统] 网络 mc 连接成功，已加入对等网络\n"), std::string::npos) << first;

    Sleep(1100);  // a start time of its own, so the backup name differs from the next one's
    start_network_result("mc");
    stop_network("mc");
    ASSERT_TRUE(wait_until([] { return file_released(L"logs\\easytier_mc.log"); }, 30000));
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(L"logs\\easytier_mc_*.log", &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    EXPECT_EQ(read_file("logs\\" + wide_to_utf8(found.cFileName)), first);
    EXPECT_EQ(read_file("logs\\easytier_mc.log").compare(0, 3, "\xEF\xBB\xBF"), 0);
}

TEST_F(Networks, MarkersAndEarlyEndsGiveTheirStatus) {
    struct Case { const char* cue; int code; const char* msg; bool runs; };
    const Case cases[] = {
        {"connect_error", -1, "网络 mc 启动失败，无法连接到服务器", true},
        {"both", -1, "网络 mc 启动失败，无法连接到服务器", true},
        {"exit code=3", -1, "警告：网络 mc 未检测到网络连接成功消息", false},
    };
    for (const Case& c : cases) {
        behave(c.cue);
        const std::string reply = start_network_result("mc");
        EXPECT_EQ(reply, make_network_reply(c.code, c.msg, "mc")) << c.cue;
        EXPECT_EQ(list_networks().size(), c.runs ? 1u : 0u) << c.cue;
        stop_all_networks();
        Sleep(200);
    }
}

TEST_F(Networks, ALaterPeerAfterAConnectErrorStillConnects) {
    behave("connect_error then=success then_delay=300");
    EXPECT_EQ(start_network_result("mc"), make_network_reply(-1, "网络 mc 启动失败，无法连接到服务器", "mc"));
    EXPECT_TRUE(wait_until([] { return status("mc").code == 0; }));
    EXPECT_EQ(status("mc").msg, "网络启动成功");
}

// A daemon that floods its output without a line end: its line is cut at output_line_limit, so
// the monitor holds no more than that (the process does not grow by the flood) and still finds
// the marker that follows the flood.
TEST_F(Networks, AFloodWithoutLineEndsIsCutIntoLinesAndTheMarkerAfterItIsFound) {
    constexpr long long flood = 32 << 20;
    behave("flood bytes=" + std::to_string(flood));
    std::streambuf* console = std::cout.rdbuf(nullptr);  // the monitor copies the flood to the console
    const long long before = committed_bytes();
    const std::string reply = start_network_result("mc");
    const long long grown = committed_bytes() - before;
    std::cout.rdbuf(console);
    EXPECT_EQ(reply, make_network_reply(0, "网络启动成功", "mc"));
    EXPECT_LT(grown, flood / 4) << "the monitor held the unfinished line whole";
    stop_all_networks();
}

TEST_F(Networks, MissingDaemonFailsTheStart) {
    ASSERT_TRUE(DeleteFileW(L"lib\\easytier-core.exe"));
    behave("success");
    EXPECT_EQ(start_network_result("mc"), make_network_reply(-1, "启动失败，请关闭防火墙和杀毒程序", "mc"));
    EXPECT_EQ(status("mc").msg, "启动失败，请关闭防火墙和杀毒程序");
}

// A name reaches logs\ only as a safe file name, and replies stay JSON whatever the name holds.
TEST_F(Networks, NamesStayInsideLogsAndRepliesStayJson) {
    behave("success");
    const std::string name = "a\\..\\..\\b\"\xff";
    const auto parsed = nlohmann::json::parse(start_network_result(name));
    EXPECT_EQ(parsed["code"], 0);
    EXPECT_TRUE(stop_network(name));
    Sleep(300);
    auto exists = [](const wchar_t* pattern) {
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW(pattern, &found);
        if (find == INVALID_HANDLE_VALUE) return false;
        FindClose(find);
        return true;
    };
    EXPECT_TRUE(exists(L"logs\\easytier_a_______b_*.log"));
    EXPECT_FALSE(exists(L"b*.log"));
    EXPECT_FALSE(exists(L"..\\b*.log"));
}

TEST(LanAnnouncement, DatagramAndAddressForms) {
    EXPECT_EQ(make_lan_announcement("mc", 25565), "[MOTD]岚途速度快 联机就用岚途 - mc[/MOTD][AD]25565[/AD]");
    struct Case { const char* text; bool ok; };
    const Case cases[] = {
        {"192.168.1.255", true}, {"255.255.255.255", true}, {"0.0.0.0", true}, {"127.0.0.1", true},
        {"192.168.1", false}, {"192.168.1.256", false}, {"example", false}, {"", false},
        {"1.2.3.4.", false}, {"1.2.3.4.5", false}, {"01.2.3.4", false}, {" 1.2.3.4", false},
        {"1.2.3.4 ", false}, {"1..3.4", false}, {"1.2.3.-4", false}, {"1.2.3.0004", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_dotted_ipv4(c.text), c.ok) << c.text;
}

TEST(LanAnnouncement, RefusalsNamesListAndStops) {
    EXPECT_FALSE(start_broadcast("", 25565, "127.0.0.1"));
    EXPECT_FALSE(start_broadcast("a", 0, "127.0.0.1"));
    EXPECT_FALSE(start_broadcast("a", 65536, "127.0.0.1"));
    EXPECT_FALSE(start_broadcast("a", 25565, "192.168.1"));
    EXPECT_TRUE(list_broadcasts().empty());

    // An address of this machine's own loopback, never another one: nothing leaves the test.
    ASSERT_TRUE(start_broadcast("a", 65535, "127.0.0.1"));
    EXPECT_FALSE(start_broadcast("a", 25565, "127.0.0.1"));
    ASSERT_TRUE(start_broadcast("b", 25565, "127.0.0.1"));
    const auto listed = list_broadcasts();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed.at("a"), (std::map<std::string, std::string>{
                                  {"broadcast_address", "127.0.0.1"}, {"client_port", "65535"},
                                  {"network_name", "a"}, {"status", "running"}}));
    EXPECT_FALSE(stop_broadcast("nope"));
    EXPECT_TRUE(stop_broadcast("a"));
    EXPECT_TRUE(start_broadcast("a", 25565, "127.0.0.1"));  // the name is free again
    stop_all_broadcasts();
    EXPECT_TRUE(list_broadcasts().empty());
    stop_all_broadcasts();  // with none running
}
