#include "core/link/service_link.h"

#include <iostream>
#include <mutex>

#include "core/base/pacing.h"
#include "core/base/state.h"
#include "core/link/service_wire.h"
#include "core/update_check.h"

namespace ltu {
namespace {

constexpr int max_attempts = 16;

enum class Attempt { connected, connect_failed, give_up };

// How a handshake ended. "passno" means the service refuses this client version: asking again at
// once gets the same answer, so it ends the attempt series.
enum class Handshake { proven, failed, passno };

// The error number is taken before anything is printed: printing may change it.
void report_error(const char* message, int error) {
    std::cerr << message << error << std::endl;
}

SOCKET new_stream_socket() {
    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s != INVALID_SOCKET) SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return s;
}

// One connect under api_socket_mutex, held by the caller; a refused connect pauses while still
// holding it.
Attempt connect_once_locked(int& attempts) {
    close_api_socket_locked();

    WSADATA data;
    int started = WSAStartup(MAKEWORD(2, 2), &data);
    if (started != 0) {
        std::cerr << "WSAStartup失败. 错误代码: " << started << std::endl;
        return Attempt::give_up;
    }
    api_socket = new_stream_socket();
    if (api_socket == INVALID_SOCKET) {
        report_error("无法创建套接字: ", WSAGetLastError());
        WSACleanup();
        return Attempt::give_up;
    }
    BOOL keepalive = TRUE;
    setsockopt(api_socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&keepalive), sizeof(keepalive));
    set_send_timeout(api_socket, 10000);

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(api_host.c_str(), api_port.c_str(), &hints, &found) != 0 || found == nullptr) {
        std::cerr << "无法解析服务器地址" << std::endl;
        close_api_socket_locked();
        WSACleanup();
        return Attempt::give_up;
    }
    int result = connect(api_socket, found->ai_addr, static_cast<int>(found->ai_addrlen));
    if (result == SOCKET_ERROR) {
        report_error("连接错误: ", WSAGetLastError());
        freeaddrinfo(found);
        close_api_socket_locked();
        WSACleanup();
        ++attempts;
        std::cerr << "重连尝试 " << attempts << " / " << max_attempts << std::endl;
        pause_for(std::chrono::seconds(6));
        return Attempt::connect_failed;
    }
    freeaddrinfo(found);
    set_send_timeout(api_socket, 0);
    return Attempt::connected;
}

// The handshake on api_socket; the caller holds api_socket_mutex.
Handshake handshake_locked() {
    const std::string message = "connect:" + api_key;
    if (api_socket == INVALID_SOCKET) return Handshake::failed;

    if (send_text(api_socket, message) == SOCKET_ERROR) {
        report_error("发送API密钥失败，错误代码: ", WSAGetLastError());
        return Handshake::failed;
    }
    char buffer[3072] = {};
    int got = recv_once(api_socket, buffer, sizeof(buffer) - 1, link_reply_limit_ms);
    if (got <= 0) {
        report_error("接收API响应失败，错误代码: ", WSAGetLastError());
        return Handshake::failed;
    }
    std::string_view challenge(buffer, static_cast<size_t>(got));
    if (challenge == "passno") {
        std::cout << "服务器要求更新客户端" << std::endl;
        update_client("update");
        return Handshake::passno;
    }
    if (send_text(api_socket, make_challenge_answer(challenge)) == SOCKET_ERROR) {
        report_error("发送认证响应失败，错误代码: ", WSAGetLastError());
        return Handshake::failed;
    }
    return Handshake::proven;
}

}  // namespace

bool close_api_socket_locked() {
    if (api_socket == INVALID_SOCKET) return false;
    closesocket(api_socket);
    api_socket = INVALID_SOCKET;
    return true;
}

void end_api_link() {
    std::lock_guard<FairMutex> lock(api_socket_mutex);
    if (close_api_socket_locked()) WSACleanup();
}

std::string byte_to_hex(unsigned char byte) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    if (byte >= 16) text += digits[byte >> 4];
    text += digits[byte & 0x0f];
    return text;
}

std::string make_challenge_answer(std::string_view challenge) {
    std::string answer;
    answer.reserve(challenge.size() * 5);
    for (char c : challenge) answer += byte_to_hex(static_cast<unsigned char>(c)) + api_suffix;
    return answer;
}

bool api_handshake() {
    std::lock_guard<FairMutex> lock(api_socket_mutex);
    return handshake_locked() == Handshake::proven;
}

// Each attempt holds api_socket_mutex from the close of the old connection to the end of the
// handshake on the new one, so no exchange ever talks to a connection that has not been proven:
// the server would take its request for the handshake, and the exchange would get the challenge
// as its reply. A connection whose handshake failed is closed with its attempt. Between two
// attempts the mutex is free, and the exchanges waiting for it get in first (it is first come
// first served) and find no link.
SOCKET connect_api_server() {
    int attempts = 0;
    for (;;) {
        {
            std::lock_guard<FairMutex> lock(api_socket_mutex);
            Attempt attempt = connect_once_locked(attempts);
            if (attempt == Attempt::give_up) return INVALID_SOCKET;
            if (attempt == Attempt::connected) {
                Handshake handshake = handshake_locked();
                if (handshake == Handshake::proven) return api_socket;
                std::cerr << "API密钥认证失败" << std::endl;
                close_api_socket_locked();
                WSACleanup();
                // "passno": asking again at once gets the same answer.
                if (handshake == Handshake::passno) return INVALID_SOCKET;
                ++attempts;
            }
        }
        if (attempts >= max_attempts) {
            std::cerr << "已达到最大尝试次数，让我们相信一下服务端，继续重连" << std::endl;
            return INVALID_SOCKET;
        }
    }
}

}  // namespace ltu
