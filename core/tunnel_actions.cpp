/*
 * Empties frpc_config_text and returns one fixed code -1 text for every tunnel.
 */
#include "core/tunnel_actions.h"

#include "core/state.h"

namespace ltu {

std::string api_get_frp_node_config(const std::string&) {
    frpc_config_text.clear();
    return "{\"code\":-1,\"msg\":\"已与服务器断开连接\"}";
}

}  // namespace ltu
