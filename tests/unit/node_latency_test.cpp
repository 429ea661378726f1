// The node check: the node comes from the web backend's answer (or stays the login's), the connect
// is timed and bounded, and a node that cannot be probed is refused with the failure box.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "console_pages.h"
#include "core/base/state.h"
#include "core/node_latency.h"
#include "tunnels/tunnel_process.h"

using namespace ltu;

namespace {

// The requested address from "users/" on, with / . ? = and & each written as _. It contains the
// user id and tunnel name from SetUp, so a change there must be made here too.
const char* const ping_page = "users_users_ping_php_users_id_1001_users_tunnel_name_mc";
const std::string no_node_box =
    "\t\t\t\t╭────────────────────获取失败───────────────────╮\n"
    "\t\t\t\t│\x1b[31m\t\t获取节点IP失败，无法进行ping检测\x1b[0m\t\t│\n"
    "\t\t\t\t╰───────────────────────────────────────────────╯\n";

// The box is compared byte for byte, tabs and colours included. The reason brings its own leading
// space, since it follows the node directly.
std::string failure_box(const std::string& node, const char* reason) {
    return "\t\t\t\t╭────────────────────节点检测───────────────────╮\n"
           "\t\t\t\t│\x1b[31m 节点：" + node + reason + "\x1b[0m\t│\n"
           "\t\t\t\t│\x1b[31m 请输入命令：list 查看可用节点\x1b[0m\t\t\t│\n"
           "\t\t\t\t╰───────────────────────────────────────────────╯\n";
}

// A loopback port that listens (connects succeed from its backlog) for the test's life.
struct Listener {
    // Created before the constructor body runs, so Winsock must be started before a Listener is
    // made.
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    int port = 0;
    Listener() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port, which getsockname then reports; a fixed one
        // could clash with another program.
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        listen(s, 4);
        int size = sizeof(a);
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
    }
    ~Listener() { closesocket(s); }
};

class NodeCheck : public ConsolePages {
protected:
    void SetUp() override {
        ConsolePages::SetUp();
        user_info.users_id = "1001";
        // Cleared so that a node left by an earlier test cannot be probed by accident.
        user_info.node_ip = "";
        user_info.node_port = "";
        std::lock_guard<std::mutex> lock(tunnels_mutex);
        current_tunnel_name = "mc";
    }
    // Returns the verdict together with the printed text, so that one comparison covers both.
    static std::pair<bool, std::string> check() {
        testing::internal::CaptureStdout();
        bool ok = check_node_latency();
        return {ok, testing::internal::GetCapturedStdout()};
    }
};

}  // namespace

TEST_F(NodeCheck, AnEmptyAnswerIsNoNodeEvenAfterALogin) {
    user_info.node_ip = "127.0.0.1";
    user_info.node_port = "7000";
    // No page is set, so the answer is empty. The box is shown although the login's node is known,
    // and the result is still true: having no node to probe does not count as an unusable one.
    EXPECT_EQ(check(), std::make_pair(true, no_node_box));
    EXPECT_EQ(fetched(), "https://svc.example/service/users/users_ping.php?users_id=1001&users_tunnel_name=mc\n");
}

TEST_F(NodeCheck, ANodeThatListensShowsItsLatency) {
    Listener node;
    page(ping_page, "node_ip:127.0.0.1&node_port:" + std::to_string(node.port) + "&");
    auto [ok, out] = check();
    EXPECT_TRUE(ok);
    // The measured time differs from run to run, so the text is matched up to the number and then
    // from its unit on.
    EXPECT_EQ(out.find("\t\t\t\t╭────────────────────节点检测───────────────────╮\n"
                       "\t\t\t\t│\x1b[32m 当前节点IP: 127.0.0.1\x1b[0m\t\t\t│\n"
                       "\t\t\t\t│\x1b[32m 节点延迟: "), 0u) << out;
    EXPECT_NE(out.find(" 毫秒\x1b[0m\t\t\t\t│\n\t\t\t\t╰"), std::string::npos) << out;
    // The node from the answer is kept in user_info, and the second check below relies on that.
    EXPECT_EQ(user_info.node_port, std::to_string(node.port));

    // An answer without node fields probes the node known from before.
    page(ping_page, "user_money:1.00&");
    EXPECT_TRUE(check().first);
}

TEST_F(NodeCheck, ARefusingNodeIsUnusable) {
    int port;
    {
        Listener gone;
        // The port outlives its listener: the socket closes at the end of this block, so the
        // connect that follows is refused rather than left waiting.
        port = gone.port;
    }
    page(ping_page, "node_ip:127.0.0.1&node_port:" + std::to_string(port) + "&");
    EXPECT_EQ(check(), std::make_pair(false, failure_box("127.0.0.1:" + std::to_string(port), " 无法使用")));
}

TEST_F(NodeCheck, AnAddressOrPortThatCannotBeProbedIsRefusedAtOnce) {
    const struct {
        const char* ip;
        const char* port;
    } cases[] = {
        {"127.0.0.1", "abc"}, {"127.0.0.1", "0"}, {"127.0.0.1", "99999999999"}, {"127.0.0.1", ""},
        {"0.0.0.0", "7000"}, {"node.example", "7000"}, {"", "7000"}, {"1.2.3.4.5", "7000"},
    };
    for (const auto& c : cases) {
        page(ping_page, std::string("node_ip:") + c.ip + "&node_port:" + c.port + "&");
        auto result = check();
        EXPECT_EQ(result, std::make_pair(false, failure_box(std::string(c.ip) + ":" + c.port, " 无法使用")))
            << c.ip << " " << c.port;
    }
}

TEST_F(NodeCheck, AConnectThatHangsEndsAfterFiveSeconds) {
    // A listener that accepts nothing, its backlog filled: the kernel drops further connection
    // requests, so a connect to it waits until the check gives up.
    Listener node;
    listen(node.s, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(node.port));
    std::vector<SOCKET> fillers;
    for (int i = 0; i < 4; ++i) {
        SOCKET f = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        u_long on = 1;
        // Non-blocking, so that a filler whose request is dropped does not hang the test itself.
        // The sockets stay open until the check is over, since closing one could free a place in
        // the queue.
        ioctlsocket(f, FIONBIO, &on);
        connect(f, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        fillers.push_back(f);
    }
    // Lets the fillers' connections settle before the check tries its own.
    Sleep(300);
    page(ping_page, "node_ip:127.0.0.1&node_port:" + std::to_string(node.port) + "&");
    auto begin = std::chrono::steady_clock::now();
    auto result = check();
    auto took = std::chrono::steady_clock::now() - begin;
    // Closed before the assertions, which need only the stored result and time.
    for (SOCKET f : fillers) closesocket(f);
    EXPECT_EQ(result, std::make_pair(false, failure_box("127.0.0.1:" + std::to_string(node.port), " 连接超时（5秒）")));
    // Allows 100 ms below the five seconds for timer rounding.
    EXPECT_GE(took, std::chrono::milliseconds(4900));
    EXPECT_LT(took, std::chrono::seconds(30));  // the check's own limit, not the system's (minutes)
}
