// Tunnel starts against the carried frp client stand-in (its behaviour set through
// LTU_FRPC_STANDIN), in offline mode so that no service is needed.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <mutex>

#include "core/base/state.h"
#include "core/base/text.h"
#include "offline_tunnel.h"
#include "core/base/unique_handle.h"
#include "temp_folder.h"
#include "tunnels/frp_exe.h"
#include "tunnels/frpc_config.h"
#include "tunnels/process_status.h"
#include "tunnels/tunnel_monitor.h"
#include "tunnels/tunnel_process.h"

using namespace ltu;

namespace {

class Tunnels : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        ASSERT_TRUE(CreateDirectoryW(L"lib", nullptr));
        prepare_offline_tunnel();
        std::lock_guard<std::mutex> lock(tunnel_status_mutex);
        tunnel_status.clear();
    }
    void TearDown() override {
        {
            std::lock_guard<std::mutex> lock(tunnels_mutex);
            stop_all_tunnels();
        }
        Sleep(300);  // let the monitors see their pipes close before the folder goes
        SetEnvironmentVariableW(L"LTU_FRPC_STANDIN", nullptr);
        InTempFolder::TearDown();
    }

    static void behave(const char* cue) { SetEnvironmentVariableW(L"LTU_FRPC_STANDIN", utf8_to_wide(cue).c_str()); }

    static std::string start(const std::string& name) {
        std::lock_guard<std::mutex> lock(tunnels_mutex);
        return start_tunnel_result(name);
    }
    static ProcessStatus status(const std::string& name) {
        std::lock_guard<std::mutex> lock(tunnel_status_mutex);
        return tunnel_status[name];
    }
    static bool running(const std::string& name) {
        std::lock_guard<std::mutex> lock(tunnels_mutex);
        auto it = running_tunnels.find(name);
        return it != running_tunnels.end() && process_running(it->second);
    }
};

}  // namespace

TEST_F(Tunnels, StartRunsTheFrpClientLogsItAndStops) {
    behave("success");
    EXPECT_EQ(start("mc"), R"({"code":0,"msg":"启动隧道成功","data":{"tunnel_name":"mc"}})");
    EXPECT_TRUE(running("mc"));
    EXPECT_EQ(status("mc").code, 0);
    EXPECT_TRUE(status("mc").done);

    std::string log = read_file("logs/frp_mc.log");
    EXPECT_NE(log.find("start proxy success\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] [系统] 隧道 mc 启动成功\r\n"), std::string::npos) << log;
    EXPECT_EQ(read_file("lib/frpc.toml"),
              "serverAddr = \"127.0.0.1\"\r\nserverPort = 7000\r\n[[proxies]]\r\nname = \"mc\"\r\n"
              "type = \"tcp\"\r\nlocalIP = \"127.0.0.1\"\r\nlocalPort = 25565\r\nremotePort = 30001\r\n");
    EXPECT_TRUE(GetFileAttributesW(L"lib\\frpc.toml") & FILE_ATTRIBUTE_HIDDEN);

    // A second start of a running tunnel is refused and leaves its status alone.
    EXPECT_EQ(start("mc"), R"({"code":-1,"msg":"隧道已在运行中","data":{"tunnel_name":"mc"}})");
    EXPECT_EQ(status("mc").code, 0);

    {
        std::lock_guard<std::mutex> lock(tunnels_mutex);
        EXPECT_TRUE(stop_tunnel("mc"));
        EXPECT_FALSE(stop_tunnel("mc"));
        EXPECT_FALSE(stop_all_tunnels());
    }
    EXPECT_EQ(status("mc").code, 0);  // stopping keeps the last start's status

    // Starting again moves the old log aside under the new start time.
    ASSERT_TRUE(wait_until([] { return file_released(L"logs\\frp_mc.log"); }, 30000));
    EXPECT_EQ(start("mc").substr(0, 10), R"({"code":0,)");
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW(L"logs\\frp_mc_*.log", &fd);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    EXPECT_NE(read_file("logs/" + wide_to_utf8(fd.cFileName)).find("启动成功"), std::string::npos);
}

TEST_F(Tunnels, MarkersGiveTheirStatusAndStopWhereNeeded) {
    struct Case {
        const char* cue;
        std::string reply_msg;
        int code;
        bool keeps_running;
    };
    const Case cases[] = {
        {"start_error", "隧道 mc 启动失败 port already used", -1, false},
        {"start_error prefixed=0", "隧道 mc 启动失败 port already used", -1, false},
        {"connect_error", "隧道 mc 启动失败", -1, true},
        {"already_exists", "隧道 mc 已存在，请勿重复启动", -1, false},
        {"split", "启动隧道成功", 0, true},
    };
    for (const auto& c : cases) {
        behave(c.cue);
        std::string reply = start("mc");
        EXPECT_NE(reply.find("\"msg\":\"" + c.reply_msg + "\""), std::string::npos) << c.cue << ": " << reply;
        EXPECT_EQ(status("mc").code, c.code) << c.cue;
        if (c.keeps_running) {
            EXPECT_TRUE(running("mc")) << c.cue;
        } else {
            EXPECT_TRUE(wait_until([] { return !running("mc"); })) << c.cue;
        }
        std::lock_guard<std::mutex> lock(tunnels_mutex);
        stop_all_tunnels();
    }
}

// A running frp client that floods its output without a line end: the monitor cuts the line at
// output_line_limit and still sees the marker that follows the flood.
TEST_F(Tunnels, AFloodWithoutLineEndsAfterTheStartIsCutAndALaterMarkerStillCounts) {
    constexpr long long flood = 32 << 20;
    behave(("flood bytes=" + std::to_string(flood)).c_str());
    std::streambuf* console = std::cout.rdbuf(nullptr);  // the monitor copies the flood to the console
    const long long before = committed_bytes();
    const std::string reply = start("mc");
    const bool stopped = wait_until([] { return !running("mc"); }, 60000);
    const long long grown = committed_bytes() - before;
    std::cout.rdbuf(console);
    EXPECT_EQ(reply, R"({"code":0,"msg":"启动隧道成功","data":{"tunnel_name":"mc"}})");
    EXPECT_TRUE(stopped) << "the marker after the flood was not seen";
    EXPECT_EQ(status("mc").msg, "隧道 mc 已存在，请勿重复启动");
    EXPECT_LT(grown, flood / 4) << "the monitor held the unfinished line whole";
}

TEST_F(Tunnels, ConnectErrorThenSuccessEndsRunning) {
    behave("connect_error then=success then_delay=500");
    EXPECT_EQ(start("mc"), R"({"code":-1,"msg":"隧道 mc 启动失败","data":{"tunnel_name":"mc"}})");
    EXPECT_TRUE(wait_until([] { return status("mc").code == 0; }));
    EXPECT_TRUE(running("mc"));
}

// The monitor of a stopped frp client ends after the next start has begun; what it reports at its
// end must not become the new start's result.
TEST_F(Tunnels, RestartRightAfterAStopKeepsItsOwnResult) {
    for (int round = 0; round < 3; ++round) {
        behave("connect_error");
        EXPECT_NE(start("mc").find("隧道 mc 启动失败"), std::string::npos);
        {
            std::lock_guard<std::mutex> lock(tunnels_mutex);
            stop_all_tunnels();
        }
        behave("success");
        EXPECT_EQ(start("mc"), R"({"code":0,"msg":"启动隧道成功","data":{"tunnel_name":"mc"}})") << round;
        Sleep(200);
        EXPECT_EQ(status("mc").code, 0) << round;
        std::lock_guard<std::mutex> lock(tunnels_mutex);
        stop_all_tunnels();
    }
}

TEST_F(Tunnels, FrpClientThatEndsWithoutResultLeavesTheWarning) {
    behave("exit code=1");
    std::string reply = start("mc");
    EXPECT_NE(reply.find("\"code\":-1"), std::string::npos) << reply;
    EXPECT_TRUE(wait_until([] { return status("mc").msg == "警告：隧道 mc 未检测到登录成功消息"; }));
    std::string log = read_file("logs/frp_mc.log");
    EXPECT_EQ(log.substr(log.size() - 2 - std::string("[系统] 警告：隧道 mc 未检测到登录成功消息").size()),
              "[系统] 警告：隧道 mc 未检测到登录成功消息\r\n");
}

TEST_F(Tunnels, SilenceTimesTheStartOutAndLateOutputStopsTheTunnel) {
    behave("late pause=9500");
    EXPECT_EQ(start("mc"), R"({"code":-1,"msg":"启动超时，未收到结果","data":{"tunnel_name":"mc"}})");
    EXPECT_TRUE(running("mc"));
    EXPECT_FALSE(status("mc").done);
    // The output after 9 s is logged, then the monitor gives up and ends the frp client.
    EXPECT_TRUE(wait_until([] { return status("mc").done; }, 5000));
    EXPECT_EQ(status("mc").msg, "隧道 mc 启动超时（8秒内未登录成功）");
    EXPECT_TRUE(wait_until([] { return !running("mc"); }));
    EXPECT_NE(read_file("logs/frp_mc.log").find("try to connect to server"), std::string::npos);
}

TEST_F(Tunnels, RefusedStartsRecordTheirReason) {
    offline = "false";  // the service is not reachable in this test
    std::string reply = start("mc");
    EXPECT_EQ(reply, R"({"code":-1,"msg":"已与服务器断开连接","data":{"tunnel_name":"mc"}})");
    ProcessStatus s = status("mc");
    EXPECT_EQ(s.code, -1);
    EXPECT_EQ(s.msg, "已与服务器断开连接");
    EXPECT_TRUE(s.done);
}

TEST_F(Tunnels, NamesStayInsideLogsAndRepliesStayJson) {
    behave("success");
    const std::string name = "..\\..\\evil:\"q\"/x";
    std::string reply = start(name);
    EXPECT_EQ(reply, R"({"code":0,"msg":"启动隧道成功","data":{"tunnel_name":"..\\..\\evil:\"q\"/x"}})");
    EXPECT_EQ(safe_log_name(name), "______evil__q__x");
    EXPECT_NE(read_file("logs/frp_______evil__q__x.log").find("start proxy success"), std::string::npos);
}

// The error number used to be read after the message went out, and printed as 0 under wine.
TEST_F(Tunnels, OldLogThatCannotBeMovedAsideIsReportedWithItsErrorNumber) {
    ASSERT_TRUE(CreateDirectoryW(L"logs", nullptr));
    write_file("logs/frp_mc.log", "old run\n");
    // Held open without FILE_SHARE_DELETE: it can be appended to but not moved.
    UniqueHandle held(CreateFileW(L"logs\\frp_mc.log", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    behave("success");
    testing::internal::CaptureStderr();
    const std::string reply = start("mc");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply.substr(0, 10), R"({"code":0,)") << reply;
    const std::string line = "无法重命名旧日志文件，错误码：32";  // ERROR_SHARING_VIOLATION
    const size_t at = err.find(line);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_TRUE(err[at + line.size()] == '\r' || err[at + line.size()] == '\n') << err;
}

// The monitors take a child's output in rounds: a read is one round, unless a line reaches
// output_line_limit inside it; that line is cut there and its pieces are lines of their own.
TEST(OutputLines, LinesAreCutAtTheLimitAndFinishedLinesDropped) {
    const std::string limit(output_line_limit, 'x');
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::vector<std::string> rounds;  // the text looked at in each round
        std::string left;                 // the unfinished line afterwards
    };
    const Case cases[] = {
        {"short lines", {"a\nb", "c\nd\n"}, {"a\nb", "bc\nd\n"}, ""},
        {"a line of exactly the limit", {limit}, {limit}, ""},
        {"a longer line in one read", {limit + "ab\nc"}, {limit, "ab\nc"}, "c"},
        {"a line that grows past the limit", {"ab", limit}, {"ab", "ab" + limit.substr(2), "xx"}, "xx"},
        {"finished lines before a long one", {"a\n" + limit + "b"}, {"a\n" + limit, "b"}, "b"},
        {"the marker right after a cut line", {limit + "new peer added\n"}, {limit, "new peer added\n"}, ""},
    };
    for (const Case& c : cases) {
        OutputLines lines;
        std::vector<std::string> rounds;
        for (const std::string& read : c.reads) {
            for (size_t at = 0; lines.take(read, at);) {
                rounds.push_back(lines.text());
                lines.end_round();
            }
        }
        EXPECT_EQ(rounds, c.rounds) << c.what;
        EXPECT_EQ(lines.text(), c.left) << c.what;
    }
}

TEST(SafeLogName, ReplacesEverythingThatCouldLeaveTheFolder) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"mc", "mc"}, {"我的世界", "我的世界"}, {"", ""}, {"a b.c", "a b.c"},
        {"../x", "___x"}, {"..", "__"}, {"C:\\w", "C__w"}, {"a\tb\nc", "a_b_c"}, {"x?*<>|", "x_____"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_log_name(c.in), c.out) << c.in;
}

TEST_F(Tunnels, OfflineConfigurationCarriesTheTokenOnlyWhenSet) {
    write_file("config.ini", "server_ip=1.2.3.4\nserver_port=7000\nserver_pass=s\"x\nversion=1.1.3\n");
    ASSERT_EQ(write_offline_frpc_config(), 0);
    EXPECT_TRUE(read_file("lib/frpc.toml")
                    .starts_with("serverAddr = \"1.2.3.4\"\r\nserverPort = 7000\r\nauth.token = \"s\"x\"\r\n\r\n[["));
    // Written again over the hidden file.
    write_file("config.ini", "server_port=7000\nversion=1.1.3\n");
    ASSERT_EQ(write_offline_frpc_config(), 0);
    EXPECT_TRUE(read_file("lib/frpc.toml").starts_with("serverAddr = \"\"\r\nserverPort = 7000\r\n[[proxies]]\r\n"));
    EXPECT_EQ(server_ip, "");

    DeleteFileW(L"config.ini");
    EXPECT_EQ(write_offline_frpc_config(), 1);
    EXPECT_TRUE(read_file("config.ini").starts_with("# 程序配置文件"));
}
