#include "offline_tunnel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "core/base/state.h"
#include "tunnels/frp_exe.h"

using namespace ltu;

void prepare_offline_tunnel() {
    ASSERT_EQ(extract_frp_exe(), 0);
    std::ofstream("config.ini", std::ios::binary | std::ios::trunc)
        << "server_ip=127.0.0.1\nserver_port=7000\nserver_pass=\nversion=1.1.3\n";
    offline = "true";
    agreement = "tcp";
    local_ip = "127.0.0.1";
    local_port = "25565";
    curl_path = "Z:\\no\\curl.exe";  // the mapping page falls back to the user's data at once
    std::lock_guard<std::mutex> lock(temp_key_mutex);
    user_info.users_id = "mc";  // the offline proxy name, which the frp client repeats
    user_info.return_port = "30001";
    user_info.node_ip = "127.0.0.1";
}
