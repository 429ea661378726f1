#pragma once
// The service's tunnel actions: list, create, delete, move to another node, change a setting, and
// fetch the frpc configuration for a start.
#include <string>

namespace ltu {

std::string api_get_frp_tunnel_list();
std::string api_create_frp_tunnel(const std::string& tunnel_name, const std::string& local_ip, int local_port,
                                  const std::string& node_ip, const std::string& agreement, int return_port);
std::string api_delete_frp_tunnel(const std::string& tunnel_name);
// Mode "0" asks the node address on the console (after the node list); any other mode sends
// `node_ip`.
std::string api_modify_frp_tunnel(const std::string& mode, const std::string& node_ip,
                                  const std::string& tunnel_name);
std::string api_modify_tunnel_information(const std::string& mode, const std::string& value,
                                          const std::string& tunnel_name);
// frpc_config_text holds the reply's "config" afterwards when its code is "0", else it is empty.
// Runs inside a tunnel start, whose caller holds tunnels_mutex.
std::string api_get_frp_node_config(const std::string& tunnel_name);

}  // namespace ltu
