#include "console/service_pages.h"

#include <iostream>
#include <mutex>

#include "core/state.h"
#include "core/web_backend.h"

namespace ltu {

void show_mapping_info(const std::string& tunnel_name) {
    std::string key, node_ip, return_port;
    {
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        key = user_temp_key;
        node_ip = user_info.node_ip;
        return_port = user_info.return_port;
    }
    std::string page = https_get("/service/users/users_mapping_information.php",
                                 {{"users_key", key}, {"Tunnel_name", tunnel_name}});
    if (!page.empty()) {
        std::cout << page << std::endl;
        return;
    }
    std::cout << "映射地址：\x1b[42;37m" << node_ip << ":" << return_port << "\x1b[0m" << std::endl;
    std::cout << "映射本地端口：" << local_port << std::endl;
}

}  // namespace ltu
