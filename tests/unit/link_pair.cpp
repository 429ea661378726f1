/*
 * Builds the two ends of a loopback TCP link that tests use to play the service, and the small
 * tools for talking over it. WithLink::SetUp connects a client socket to a one-time listener,
 * keeps the accepted end in server and hands the other to ltu::api_socket under its mutex. A test
 * then takes a request with read_request and answers with to_hex text through send_bytes. TearDown
 * closes whichever ends are still open.
 */
#include "link_pair.h"

#include <chrono>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/base/state.h"
#include "core/link/service_link.h"

std::string to_hex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 0x0f];
    }
    return out;
}

std::string read_request(SOCKET server, int milliseconds) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The wire has no length or end mark, so a request counts as complete once the bytes parse as
    // JSON. An empty text does not parse, so a silent client costs the whole time limit and gives
    // "".
    while (!nlohmann::json::accept(got)) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(server, &readable);
        // The time left is split into whole seconds and the rest: 1500000 microseconds become 1 s
        // and 500000 us.
        timeval limit{static_cast<long>(left.count() / 1000000), static_cast<long>(left.count() % 1000000)};
        if (select(0, &readable, nullptr, nullptr, &limit) <= 0) break;
        char buffer[4096];
        int n = recv(server, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

void send_bytes(SOCKET s, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        int n = send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

void WithLink::SetUp() {
    InTempFolder::SetUp();
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    int size = sizeof(address);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
    // The connect completes from the listener's backlog before accept is called, so one thread can
    // make both ends.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    server = accept(listener, nullptr, nullptr);
    closesocket(listener);
    ASSERT_NE(server, INVALID_SOCKET);
    std::lock_guard<ltu::FairMutex> lock(ltu::api_socket_mutex);
    ltu::api_socket = client;
}

void WithLink::TearDown() {
    {
        std::lock_guard<ltu::FairMutex> lock(ltu::api_socket_mutex);
        // The link's Winsock start is given back only when this call reports a close. After a
        // logout that already did so, another cleanup would use up the test's own start.
        if (ltu::close_api_socket_locked()) WSACleanup();
    }
    if (server != INVALID_SOCKET) closesocket(server);
    WSACleanup();
    InTempFolder::TearDown();
}

void WithSignedInLink::SetUp() {
    WithLink::SetUp();
    CreateDirectoryW(L"lib", nullptr);
    write_file("lib\\key", "k1");
    ltu::user_temp_key = "k1";
    ltu::curl_path = "no-such-curl.exe";
}

bool WithSignedInLink::key_file_exists() { return GetFileAttributesW(L"lib\\key") != INVALID_FILE_ATTRIBUTES; }
