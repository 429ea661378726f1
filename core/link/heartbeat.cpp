#include "core/link/heartbeat.h"

#include <chrono>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/base/pacing.h"
#include "core/base/state.h"
#include "core/link/login.h"
#include "core/link/service_link.h"
#include "core/link/service_wire.h"
#include "tunnels/tunnel_process.h"

namespace ltu {
namespace {

using namespace std::chrono_literals;

// The connection is alive when it is open and reports no pending error. The caller holds
// api_socket_mutex.
bool link_alive_locked() {
    if (api_socket == INVALID_SOCKET) return false;
    int error = 0;
    int size = sizeof(error);
    if (getsockopt(api_socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) return false;
    return error == 0;
}

// Reconnects a dead link. True when a connection is there afterwards; the socket lock is taken
// again before returning.
bool reconnect(std::unique_lock<FairMutex>& socket_lock) {
    socket_lock.unlock();
    try {
        if (connect_api_server() != INVALID_SOCKET) std::cout << "心跳线程: 重连服务器成功!" << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "心跳线程: 重连服务器失败: " << e.what() << std::endl;
        socket_lock.lock();
        close_api_socket_locked();
        return false;
    }
    socket_lock.lock();
    return api_socket != INVALID_SOCKET;
}

// The service has closed its end: the socket reads as ended. A connection closed by its peer
// reports no error, and without a beat nothing else would notice. The caller holds
// api_socket_mutex.
bool closed_by_peer_locked() {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(api_socket, &readable);
    timeval now{0, 0};
    if (select(0, &readable, nullptr, nullptr, &now) != 1) return false;
    char next;
    return recv(api_socket, &next, 1, MSG_PEEK) <= 0;
}

// A beat's period: the 35 s measured from the exchange plus the 1.5 s pause before it.
constexpr auto beat_period = 36500ms;

// Without a key no beat is sent, but a dead link is brought back, so that a login finds one. At
// most one attempt series per beat period: a service that is down, or that closes the link at
// once, must not be asked again every 2 s. `next_try` is when the next series may start.
void keep_link_up(std::chrono::steady_clock::time_point& next_try) {
    if (std::chrono::steady_clock::now() < next_try) return;
    std::unique_lock<FairMutex> lock(api_socket_mutex);
    if (link_alive_locked() && !closed_by_peer_locked()) return;
    reconnect(lock);
    next_try = std::chrono::steady_clock::now() + scaled(beat_period);
}

}  // namespace

// The exchange runs under api_socket_mutex. A beat that cannot be written is skipped, not a
// reason to close the link: the next beat is built afresh from the values then held.
std::string heartbeat_exchange(const std::string& key, const std::string& tunnel) {
    const std::optional<std::string> request = ApiRequest("Send_heartbeat_packet", key)
                                                   .set("client_version", client_version)
                                                   .set("users_tunnel", tunnel)
                                                   .text();
    if (!request) {
        std::cerr << "心跳线程异常: " << request_not_text << std::endl;
        return {};
    }
    std::unique_lock<FairMutex> lock(api_socket_mutex);
    if (!link_alive_locked() && !reconnect(lock)) return {};
    try {
        drain_socket(api_socket);
        set_send_timeout(api_socket, 8000);
        bool close = false;
        std::string reply;
        if (send_text(api_socket, *request) == SOCKET_ERROR) {
            int error = WSAGetLastError();
            if (error != WSAECONNRESET && error != WSAENOTCONN) {
                throw std::runtime_error("心跳发送失败，错误码: " + std::to_string(error));
            }
            std::cout << "心跳线程: 连接被重置，需要重连" << std::endl;
            close = true;
        } else {
            reply = recv_hex_reply(api_socket, 5);
            if (reply.empty()) {
                std::cout << "心跳线程: 接收响应失败" << std::endl;
                close = true;
            }
        }
        set_send_timeout(api_socket, 0);
        if (close) close_api_socket_locked();
        return reply;
    } catch (const std::exception& e) {
        std::cerr << "心跳线程异常: " << e.what() << std::endl;
        close_api_socket_locked();
        return {};
    }
}

void handle_heartbeat_reply(const std::string& wire, const std::string& key) {
    try {
        std::string text = hex_decode(wire);
        std::string code = get_reply_field(text, "code_heartbeat");
        std::string message = get_reply_field(text, "message");
        if (code == "0") return;
        if (code == "-2") {
            std::cout << "\x1b[31m" << message << "\x1b[0m" << std::endl;
            std::lock_guard<std::mutex> lock(temp_key_mutex);
            // A login that finished meanwhile keeps its new key.
            if (user_temp_key == key) {
                delete_key_file();
                user_temp_key.clear();
            }
            return;
        }
        if (code == "-5") {
            {
                std::lock_guard<std::mutex> lock(tunnels_mutex);
                stop_all_tunnels();
            }
        }
        std::cout << "\x1b[31m" << message << "\x1b[0m" << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "心跳响应处理异常: " << e.what() << std::endl;
    }
}

void heartbeat_thread() {
    // Start-up has just made its own attempt series.
    auto next_keyless_try = std::chrono::steady_clock::now() + scaled(beat_period);
    while (client_running) {
        std::string key;
        std::string tunnel;
        {
            std::lock_guard<std::mutex> lock(temp_key_mutex);
            key = user_temp_key;
        }
        {
            std::lock_guard<std::mutex> lock(tunnels_mutex);
            tunnel = current_tunnel_name;
        }
        if (key.empty()) {
            keep_link_up(next_keyless_try);
            pause_for(2s);
            continue;
        }
        pause_for(1500ms);
        const auto began = std::chrono::steady_clock::now();
        std::string reply = heartbeat_exchange(key, tunnel);
        if (!reply.empty()) handle_heartbeat_reply(reply, key);
        auto rest = began + scaled(35s) - std::chrono::steady_clock::now();
        if (rest < 1ns) pause_for(2s);
        else std::this_thread::sleep_for(rest);
    }
}

}  // namespace ltu
