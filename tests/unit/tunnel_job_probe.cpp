// Starts tunnel "mc" (offline, in the current folder) and prints "frpc pid N"; then waits to be
// ended. The frp client stand-in's behaviour comes from LTU_FRPC_STANDIN.
#include <cstdio>
#include <fstream>
#include <mutex>

#include "core/base/state.h"
#include "tunnels/frp_exe.h"
#include "tunnels/tunnel_process.h"

int main() {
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
    Sleep(INFINITE);
}
