#pragma once
#include <string>

namespace ltu {

// Asks the service for the frpc configuration of a tunnel; frpc_config_text holds it afterwards
// (empty when the reply carried none). Returns the decoded reply or a failure text.
std::string api_get_frp_node_config(const std::string& tunnel_name);

}  // namespace ltu
