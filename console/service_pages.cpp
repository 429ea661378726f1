/*
 * Prints backend pages for the session's user and keeps a tunnel on the node that the service
 * proposes. Where session data is needed, it is copied out under its mutex and the lock is dropped
 * before the backend is asked, so a slow reply does not hold up other threads that use that state.
 * show_page gives true once the page is shown; on false the caller prints its own fallback.
 */
#include "console/service_pages.h"

#include <iostream>
#include <mutex>

#include "console/prompt.h"
#include "core/base/state.h"
#include "core/base/web_backend.h"
#include "core/link/service_wire.h"
#include "core/link/tunnel_actions.h"
#include "tunnels/tunnel_process.h"

namespace ltu {

void show_node_list() {
    std::string users_id, key;
    {
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        users_id = user_info.users_id;
        key = user_temp_key;
    }
    if (show_page("/service/node/node_list.php", {{"users_id", users_id}, {"users_key", key}})) return;
    print_failure_box("节点列表");
}

void show_mapping_info(const std::string& tunnel_name) {
    std::string key, node_ip, return_port;
    {
        // The fallback address is copied under the same lock as the key, so node_ip and
        // return_port belong to the same moment.
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        key = user_temp_key;
        node_ip = user_info.node_ip;
        return_port = user_info.return_port;
    }
    if (show_page("/service/users/users_mapping_information.php", {{"users_key", key}, {"Tunnel_name", tunnel_name}})) {
        return;
    }
    std::cout << "映射地址：\x1b[42;37m" << node_ip << ":" << return_port << "\x1b[0m" << std::endl;
    std::cout << "映射本地端口：" << setting(local_port) << std::endl;
}

void show_qq_group() {
    if (!show_page("/service/Notice/qq_group.php")) print_failure_box("获取失败");
}

void show_user_config() {
    std::string key, tunnel;
    {
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        key = user_temp_key;
    }
    {
        // Taken after the first lock is released, not inside it, so the two mutexes need no fixed
        // order here.
        std::lock_guard<std::mutex> lock(tunnels_mutex);
        tunnel = current_tunnel_name;
    }
    if (!show_page("/service/users/users_config.php", {{"users_key", key}, {"Tunnel_name", tunnel}})) {
        print_failure_box("获取失败");
    }
}

// The reply's msg has two meanings: with code "0" it is the proposed node, compared with node_ip
// and handed to api_modify_frp_tunnel; with another code it is a text for the user.
void auto_update_node(const std::string& tunnel_name) {
    std::string users_id, node_ip;
    {
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        users_id = user_info.users_id;
        node_ip = user_info.node_ip;
    }
    const std::string page =
        https_get("/service/node/node_update.php", {{"users_id", users_id}, {"Tunnel_name", tunnel_name}});
    if (page.empty()) {
        std::cout << "\x1b[31m自动更新节点失败，请检查网络连接。\x1b[0m" << std::endl;
        return;
    }
    const std::string msg = get_reply_field(page, "msg");
    if (get_reply_field(page, "code") != "0") {
        std::cout << msg << std::endl;
        return;
    }
    if (msg == node_ip) return;  // the tunnel is on the proposed node already
    std::cout << "\x1b[32m正在自动更新节点\x1b[0m" << std::endl;
    (void)api_modify_frp_tunnel("1", msg, tunnel_name);
}

void open_url(const std::string& address) { (void)open_in_browser(address); }

}  // namespace ltu
