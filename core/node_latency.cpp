/*
 * Asks the service for the user's node, times one TCP connect to it and prints the outcome in a
 * box. check_node_latency copies what it needs from the shared state under short locks, stores the
 * answer, reads the node back from user_info and then probes it through connect_within. It holds
 * neither mutex during the web request or the probe, so a slow node does not hold up other threads
 * through them.
 */
#include "core/node_latency.h"

#include <cctype>
#include <chrono>
#include <iostream>
#include <mutex>

#include "console/prompt.h"
#include "core/base/state.h"
#include "core/base/web_backend.h"
#include "core/link/login.h"
#include "tunnels/tunnel_process.h"

namespace ltu {
namespace {

const char* const check_title = "节点检测";

void print_no_node_box() {
    std::cout << "\t\t\t\t╭────────────────────获取失败───────────────────╮\n"
              << "\t\t\t\t│\x1b[31m\t\t获取节点IP失败，无法进行ping检测\x1b[0m\t\t│\n"
              << box_bottom() << std::endl;
}

// Returns false in every case, so that a caller can print the box and fail in one statement. The
// reason follows the port directly and so brings its own leading blank.
bool print_unusable_node_box(const std::string& node_ip, const std::string& node_port, const char* reason) {
    std::cout << box_top(check_title) << '\n'
              << "\t\t\t\t│\x1b[31m 节点：" << node_ip << ":" << node_port << reason << "\x1b[0m\t│\n"
              << "\t\t\t\t│\x1b[31m 请输入命令：list 查看可用节点\x1b[0m\t\t\t│\n"
              << box_bottom() << std::endl;
    return false;
}

struct SocketCloser {
    SOCKET socket;
    ~SocketCloser() { closesocket(socket); }
};

// One connect with a limit: 0 when connected, otherwise the Winsock error (WSAETIMEDOUT when the
// limit passed).
int connect_within(SOCKET s, const sockaddr_in& address, int limit_ms) {
    // In blocking mode connect would wait as long as the system likes. Here it returns at once
    // with WSAEWOULDBLOCK, and select sets the limit. The socket stays non-blocking afterwards.
    u_long non_blocking = 1;
    if (ioctlsocket(s, FIONBIO, &non_blocking) != 0) return WSAGetLastError();
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return 0;
    int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) return error;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    // Winsock reports a failed connect in the except set, not as writable. Without this set, a
    // refused connection would look like a timeout.
    FD_SET(s, &failed);
    // 2250 ms becomes 2 s and 250000 µs.
    timeval limit{limit_ms / 1000, (limit_ms % 1000) * 1000};
    int ready = select(0, nullptr, &writable, &failed, &limit);
    if (ready == 0) return WSAETIMEDOUT;
    if (ready == SOCKET_ERROR) return WSAGetLastError();
    if (FD_ISSET(s, &writable)) return 0;
    int so_error = 0;
    int size = sizeof(so_error);
    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &size);
    // When no error code can be read, a substitute is returned, because 0 would mean connected.
    return so_error != 0 ? so_error : WSAECONNREFUSED;
}

}  // namespace

// Reads leading blanks, a sign and digits, and ignores what follows: "8080abc" gives 8080. The
// number is then cut to 16 bits, so "65616" gives 80 and "-1" gives 65535. Nothing is returned
// without digits, outside the 32-bit range, or when the low 16 bits are 0, as for "65536".
std::optional<std::uint16_t> node_port_number(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::int64_t value = 0;
    size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
        value = value * 10 + (text[at] - '0');
        // Tested after each digit, so a long row of digits cannot overflow value. 2147483648
        // itself passes, since it is valid with a minus sign.
        if (value > 2147483648LL) return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    if (negative) value = -value;
    // Rejects 2147483648 without a minus sign, which the loop let through.
    if (value > 2147483647LL) return std::nullopt;
    auto port = static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFF);
    if (port == 0) return std::nullopt;
    return port;
}

bool check_node_latency() {
    std::string users_id, tunnel;
    {
        // The two mutexes are taken one after the other and never together, so no lock order
        // arises between them here.
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        users_id = user_info.users_id;
    }
    {
        std::lock_guard<std::mutex> lock(tunnels_mutex);
        tunnel = current_tunnel_name;
    }
    const std::string answer =
        https_get("/service/users/users_ping.php", {{"users_id", users_id}, {"users_tunnel_name", tunnel}});
    // An empty answer is not stored, so user_info keeps the node it had.
    if (!answer.empty()) store_ping_user_info(answer);
    std::string node_ip, node_port;
    {
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        node_ip = user_info.node_ip;
        node_port = user_info.node_port;
    }
    // With just one of the two missing, the code goes on: an empty address fails inet_pton and an
    // empty port gives no number, so the unusable box appears.
    if (answer.empty() || (node_ip.empty() && node_port.empty())) {
        print_no_node_box();
        return true;
    }

    // Port 0 and the any-address cannot be probed: the node is unusable as stored.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    std::optional<std::uint16_t> port = node_port_number(node_port);
    // inet_pton takes dotted IPv4 addresses alone; a host name counts as unusable.
    if (!port || inet_pton(AF_INET, node_ip.c_str(), &address.sin_addr) != 1 ||
        address.sin_addr.s_addr == INADDR_ANY) {
        return print_unusable_node_box(node_ip, node_port, " 无法使用");
    }
    address.sin_port = htons(*port);

    WSADATA data;
    // Winsock counts its users, so each successful start needs one WSACleanup on every way out
    // below.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        std::cerr << "Winsock 初始化失败。" << std::endl;
        return false;
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        std::cerr << "创建套接字失败。" << std::endl;
        WSACleanup();
        return false;
    }
    // Declared outside the block so that both outlive it: the closer must close the socket before
    // WSACleanup runs.
    int result;
    std::chrono::steady_clock::duration took{};
    {
        SocketCloser closer{s};
        DWORD send_limit = node_connect_limit_ms;
        // A failure is reported but does not stop the probe, since connect_within keeps the limit
        // itself with select.
        if (setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&send_limit), sizeof(send_limit)) != 0) {
            std::cerr << "设置超时失败。" << std::endl;
        }
        auto begin = std::chrono::steady_clock::now();
        result = connect_within(s, address, node_connect_limit_ms);
        took = std::chrono::steady_clock::now() - begin;
    }
    WSACleanup();
    if (result != 0) {
        return print_unusable_node_box(node_ip, node_port, result == WSAETIMEDOUT ? " 连接超时（5秒）" : " 无法使用");
    }
    // Fractions are cut off: 37.9 ms shows as 37, and less than 1 ms as 0.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    std::cout << box_top(check_title) << '\n'
              << "\t\t\t\t│\x1b[32m 当前节点IP: " << node_ip << "\x1b[0m\t\t\t│\n"
              << "\t\t\t\t│\x1b[32m 节点延迟: " << ms << " 毫秒\x1b[0m\t\t\t\t│\n"
              << box_bottom() << std::endl;
    return true;
}

}  // namespace ltu
