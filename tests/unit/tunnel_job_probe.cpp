// Starts tunnel "mc" (offline, in the current folder) and prints "frpc pid N"; then waits to be
// ended. The frp client stand-in's behaviour comes from LTU_FRPC_STANDIN.
// With the argument "end" it ends itself instead, through the client's own end, from two threads
// at once, while its other threads are in the middle of system calls: pipe reads and writes,
// socket waits, threads made and joined, and the heap. What it asks to be done before its end
// writes before_end.txt: whether the other threads still ran meanwhile.
#include <winsock2.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/base/process_end.h"
#include "core/base/state.h"
#include "tunnels/frp_exe.h"
#include "tunnels/tunnel_process.h"

namespace {

void keep_busy() {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    CreatePipe(&read_end, &write_end, nullptr, 0);
    std::thread([write_end] {
        for (char byte = 0;; ++byte) {
            DWORD put = 0;
            WriteFile(write_end, &byte, 1, &put, nullptr);
        }
    }).detach();
    std::thread([read_end] {
        for (char byte = 0;;) {
            DWORD got = 0;
            ReadFile(read_end, &byte, 1, &got, nullptr);
        }
    }).detach();

    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    for (int i = 0; i < 4; ++i) {
        std::thread([] {
            SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
            listen(listener, 5);
            for (;;) {
                fd_set readable;
                FD_ZERO(&readable);
                FD_SET(listener, &readable);
                timeval wait{0, 1000};
                select(0, &readable, nullptr, nullptr, &wait);
            }
        }).detach();
    }
    std::thread([] {
        for (;;) std::thread([] {}).join();
    }).detach();
    std::thread([] {
        for (std::size_t size = 1;; size = size * 7 % 300007) {
            volatile char* block = new char[size];
            block[0] = 1;
            delete[] block;
        }
    }).detach();
}

std::atomic<unsigned> ticks{0};

void before_end() {
    const unsigned seen = ticks.load();
    bool others_ran = false;
    for (int i = 0; i < 2000 && !others_ran; ++i) {
        Sleep(5);
        others_ran = ticks.load() != seen;
    }
    std::ofstream("before_end.txt") << (others_ran ? "others running" : "others stopped");
}

}  // namespace

int main(int argc, char** argv) {
    CreateDirectoryW(L"lib", nullptr);
    ltu::extract_frp_exe();
    std::ofstream("config.ini") << "server_ip=127.0.0.1\nserver_port=7000\nversion=1.1.3\n";
    ltu::offline = "true";
    ltu::curl_path = "Z:\\no\\curl.exe";
    {
        std::lock_guard<std::mutex> lock(ltu::tunnels_mutex);
        std::string reply = ltu::start_tunnel_result("mc");
        std::printf("\nreply %s\nfrpc pid %lu\n", reply.c_str(), ltu::running_tunnels["mc"].process_id);
        std::fflush(stdout);
    }
    if (argc < 2 || std::strcmp(argv[1], "end") != 0) Sleep(INFINITE);

    keep_busy();
    std::thread([] {
        for (;;) {
            ++ticks;
            Sleep(1);
        }
    }).detach();
    ltu::set_before_end(before_end);
    Sleep(200);
    std::atomic<bool> go{false};
    std::thread([&go] {
        while (!go) {
        }
        ltu::end_process(7);
    }).detach();
    go = true;
    ltu::end_process(7);
}
