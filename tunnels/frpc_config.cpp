/*
 * Produces lib\frpc.toml in one of two ways: from the text the service supplies, or line by line
 * from config.ini, the shared settings and the signed-in user. Both ways delete the old file first
 * and hide the new one after it is closed.
 */
#include "tunnels/frpc_config.h"

#include <fstream>
#include <iostream>
#include <mutex>

#include "core/base/config.h"
#include "core/base/result_json.h"
#include "core/base/state.h"
#include "core/base/win32.h"
#include "core/link/service_wire.h"
#include "core/link/tunnel_actions.h"

namespace ltu {
namespace {

// Windows refuses a create-always open of an existing hidden file, so the old one goes first.
void delete_frpc_toml() { DeleteFileA("lib\\frpc.toml"); }
void hide_frpc_toml() { SetFileAttributesA("lib\\frpc.toml", FILE_ATTRIBUTE_HIDDEN); }

std::string in_quotes(const std::string& value) { return "\"" + value + "\""; }

}  // namespace

std::string write_online_frpc_config(const std::string& tunnel_name) {
    // Done before the request, so a failed request leaves no earlier tunnel's configuration
    // behind.
    delete_frpc_toml();
    std::string reply = api_get_frp_node_config(tunnel_name);
    std::string msg = get_reply_field(reply, "msg");
    // The configuration is taken from the shared frpc_config_text, not from the reply. Empty text
    // or "no" means there is none.
    if (frpc_config_text.empty() || frpc_config_text == "no") {
        std::cout << "获取节点配置文件失败" << std::endl;
        return result_json(-1, msg);
    }
    {
        std::ofstream out("lib/frpc.toml", std::ios::out | std::ios::trunc);
        if (out.is_open()) out << frpc_config_text;
    }
    hide_frpc_toml();
    return reply;
}

int write_offline_frpc_config() {
    if (!file_readable("config.ini")) {
        write_default_config();
        return 1;
    }
    IniMap ini = parse_ini_file("config.ini");
    std::string server_address, server_port_text, server_password, type, local_address, local_port_text;
    {
        // Each value is copied to a local under the lock, so the file is written without holding
        // it. The chained assignments also refresh the shared server settings from config.ini.
        std::lock_guard<std::mutex> lock(settings_mutex);
        server_ip = server_address = ini_value(ini, "server_ip");
        server_port = server_port_text = ini_value(ini, "server_port");
        server_pass = server_password = ini_value(ini, "server_pass");
        type = agreement;
        local_address = local_ip;
        local_port_text = local_port;
    }

    std::string users_id, return_port;
    {
        // Taken only after settings_mutex is released, so the two locks are never nested.
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        users_id = user_info.users_id;
        return_port = user_info.return_port;
    }

    delete_frpc_toml();
    std::ofstream out("lib/frpc.toml", std::ios::out | std::ios::trunc);
    if (!out.is_open()) {
        std::cerr << "无法创建配置文件。" << std::endl;
        return 1;
    }
    // Text values are quoted and ports go out bare, as TOML integers: a port text of 7000 gives
    // `serverPort = 7000`. The token line is left out when there is no password.
    out << "serverAddr = " << in_quotes(server_address) << '\n';
    out << "serverPort = " << server_port_text << '\n';
    if (!server_password.empty()) out << "auth.token = " << in_quotes(server_password) << "\n\n";
    out << "[[proxies]]\n";
    out << "name = " << in_quotes(users_id) << '\n';
    out << "type = " << in_quotes(type) << '\n';
    out << "localIP = " << in_quotes(local_address) << '\n';
    out << "localPort = " << local_port_text << '\n';
    out << "remotePort = " << return_port << '\n';
    out.close();
    hide_frpc_toml();
    return 0;
}

}  // namespace ltu
