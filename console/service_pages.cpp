#include "console/service_pages.h"

#include <iostream>
#include <mutex>

#include "console/prompt.h"
#include "core/base/state.h"
#include "core/base/web_backend.h"

namespace ltu {

void show_node_list() {
    std::string users_id, key;
    {
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        users_id = user_info.users_id;
        key = user_temp_key;
    }
    if (show_page("/service/node/node_list.php", {{"users_id", users_id}, {"users_key", key}})) return;
    std::cout << box_top("节点列表") << std::endl << box_failure_row << std::endl << box_bottom() << std::endl;
}

void show_mapping_info(const std::string& tunnel_name) {
    std::string key, node_ip, return_port;
    {
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        key = user_temp_key;
        node_ip = user_info.node_ip;
        return_port = user_info.return_port;
    }
    if (show_page("/service/users/users_mapping_information.php", {{"users_key", key}, {"Tunnel_name", tunnel_name}})) {
        return;
    }
    std::cout << "映射地址：\x1b[42;37m" << node_ip << ":" << return_port << "\x1b[0m" << std::endl;
    std::cout << "映射本地端口：" << local_port << std::endl;
}

}  // namespace ltu
