/*
 * Runs one thread per network name that sends an announcement, sleeps a second and repeats until
 * told to stop. Starting checks the arguments and enters a record in broadcast_threads. Stopping
 * sets the record's flag and removes it under broadcast_mutex, then waits with the mutex released,
 * because the thread needs it to see the flag. Table and thread share the record, so removal from
 * the table does not take the data away from a running thread.
 */
#include "tunnels/lan_broadcast.h"

#include <iostream>
#include <vector>

namespace ltu {

std::mutex broadcast_mutex;
std::map<std::string, std::shared_ptr<BroadcastThreadInfo>> broadcast_threads;

namespace {

// Longer than the one-second sleep, so a thread caught in its pause normally ends within the wait.
constexpr DWORD kStopWaitMs = 5000;

DWORD WINAPI broadcast_thread(LPVOID param) {
    // The thread's own reference: the record lives until both the table and the thread let go.
    std::unique_ptr<std::shared_ptr<BroadcastThreadInfo>> owned(static_cast<std::shared_ptr<BroadcastThreadInfo>*>(param));
    const std::shared_ptr<BroadcastThreadInfo> info = *owned;
    // Frees only the heap cell that carried the reference through CreateThread; `info` keeps the
    // record alive.
    owned.reset();
    std::cout << "广播线程启动，网络名: '" << info->network_name << "', 端口: " << info->client_port
              << "', 广播地址: " << info->broadcast_address << std::endl;
    std::unique_lock<std::mutex> lock(broadcast_mutex);
    while (!info->stop_requested) {
        // Released while sending and sleeping, so that starting, stopping and listing are not held
        // up. A stop request is therefore noticed after the current send and pause.
        lock.unlock();
        send_lan_announcement(info->client_port, info->network_name, info->broadcast_address);
        Sleep(1000);
        lock.lock();
    }
    lock.unlock();
    std::cout << "广播线程停止，网络名: '" << info->network_name << "'" << std::endl;
    return 0;
}

void wait_for(const BroadcastThreadInfo& info) {
    // The result is ignored: after the limit the caller moves on, and a thread still running keeps
    // its record through its own reference.
    if (info.thread_handle) WaitForSingleObject(info.thread_handle.get(), kStopWaitMs);
}

}  // namespace

bool is_dotted_ipv4(const std::string& text) {
    int parts = 0;
    size_t pos = 0;
    for (;;) {
        size_t digits = 0;
        int value = 0;
        // Takes up to four digits, one more than is legal, so that "1234" is caught as too long
        // while the value stays at 9999 or below and cannot overflow.
        while (pos + digits < text.size() && text[pos + digits] >= '0' && text[pos + digits] <= '9' && digits < 4) {
            value = value * 10 + (text[pos + digits] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[pos] == '0')) return false;
        pos += digits;
        // The fourth number must end the text, so "1.2.3.4." is refused.
        if (++parts == 4) return pos == text.size();
        if (pos >= text.size() || text[pos] != '.') return false;
        ++pos;
    }
}

std::string make_lan_announcement(const std::string& network_name, int client_port) {
    return "[MOTD]岚途速度快 联机就用岚途 - " + network_name + "[/MOTD][AD]" + std::to_string(client_port) + "[/AD]";
}

void send_lan_announcement(int client_port, const std::string& network_name, const std::string& broadcast_address) {
    WSADATA wsa;
    // A successful WSAStartup needs its own WSACleanup, so each return after this point calls it.
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        std::cerr << "WSAStartup 失败" << std::endl;
        return;
    }
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        std::cerr << "套接字创建失败" << std::endl;
        WSACleanup();
        return;
    }
    // Winsock refuses to send to a broadcast address unless SO_BROADCAST is set on the socket.
    BOOL on = TRUE;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(lan_announcement_port);
    if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof(on)) == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        std::cerr << "设置广播模式失败: " << error << std::endl;
    } else if (inet_pton(AF_INET, broadcast_address.c_str(), &to.sin_addr) != 1) {
        std::cerr << "无效的广播地址: " << broadcast_address << std::endl;
    } else {
        const std::string datagram = make_lan_announcement(network_name, client_port);
        if (sendto(s, datagram.data(), static_cast<int>(datagram.size()), 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof(to)) == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            std::cerr << "广播发送失败: " << error << std::endl;
        }
    }
    closesocket(s);
    WSACleanup();
}

bool start_broadcast(const std::string& network_name, int client_port, const std::string& broadcast_address) {
    if (network_name.empty()) {
        std::cerr << "错误：网络名不能为空" << std::endl;
        return false;
    }
    if (client_port < 1 || client_port > 65535) {
        std::cerr << "错误：无效的端口号 " << client_port << std::endl;
        return false;
    }
    if (!is_dotted_ipv4(broadcast_address)) {
        std::cerr << "错误：无效的广播地址 " << broadcast_address << std::endl;
        return false;
    }
    // Held from the duplicate check to the insertion, so two starts of one name cannot both
    // succeed. The new thread also blocks on this mutex before its first send, until its record is
    // complete and in the table.
    std::lock_guard<std::mutex> lock(broadcast_mutex);
    if (broadcast_threads.count(network_name)) {
        std::cerr << "错误：网络名 '" << network_name << "' 已被使用" << std::endl;
        return false;
    }
    auto info = std::make_shared<BroadcastThreadInfo>();
    info->network_name = network_name;
    info->client_port = client_port;
    info->broadcast_address = broadcast_address;
    auto thread_ref = std::make_unique<std::shared_ptr<BroadcastThreadInfo>>(info);
    HANDLE thread = CreateThread(nullptr, 0, broadcast_thread, thread_ref.get(), 0, nullptr);
    if (thread == nullptr) {
        std::cerr << "创建广播线程失败" << std::endl;
        return false;
    }
    // The running thread now owns the heap cell and frees it. Had CreateThread failed, thread_ref
    // would have done so.
    thread_ref.release();
    info->thread_handle.reset(thread);
    broadcast_threads[network_name] = std::move(info);
    return true;
}

bool stop_broadcast(const std::string& network_name) {
    std::shared_ptr<BroadcastThreadInfo> info;
    {
        std::lock_guard<std::mutex> lock(broadcast_mutex);
        auto it = broadcast_threads.find(network_name);
        if (it == broadcast_threads.end()) {
            std::cerr << "错误：未找到网络名 '" << network_name << "' 的广播线程" << std::endl;
            return false;
        }
        info = it->second;
        info->stop_requested = true;
        // The name is free again at once, even while the old thread is still finishing.
        broadcast_threads.erase(it);
    }
    wait_for(*info);
    std::cout << "已停止网络名 '" << network_name << "' 的广播" << std::endl;
    return true;
}

void stop_all_broadcasts() {
    std::vector<std::shared_ptr<BroadcastThreadInfo>> stopping;
    {
        std::lock_guard<std::mutex> lock(broadcast_mutex);
        // All flags are set before the first wait, so the threads wind down side by side. The
        // limit still applies to each wait: three stuck threads would take 15 s.
        for (auto& [name, info] : broadcast_threads) {
            info->stop_requested = true;
            stopping.push_back(info);
        }
        broadcast_threads.clear();
    }
    for (const auto& info : stopping) wait_for(*info);
    std::cout << "已停止所有广播线程" << std::endl;
}

std::map<std::string, std::map<std::string, std::string>> list_broadcasts() {
    std::lock_guard<std::mutex> lock(broadcast_mutex);
    std::map<std::string, std::map<std::string, std::string>> out;
    for (const auto& [name, info] : broadcast_threads) {
        out[name] = {{"broadcast_address", info->broadcast_address},
                     {"client_port", std::to_string(info->client_port)},
                     {"network_name", info->network_name},
                     {"status", info->stop_requested ? "stopping" : "running"}};
    }
    return out;
}

}  // namespace ltu
