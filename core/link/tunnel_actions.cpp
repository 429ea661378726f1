/*
 * Turns each tunnel operation into a run_service_action call, with the action's members gathered
 * in an ActionCall, and hands back the text that call returns. Changing the node can first ask on
 * the console, and fetching a configuration also leaves its result in the shared frpc_config_text.
 */
#include "core/link/tunnel_actions.h"

#include "console/prompt.h"
#include "console/service_pages.h"
#include "core/base/result_json.h"
#include "core/base/state.h"
#include "core/link/service_actions.h"
#include "core/link/service_wire.h"

namespace ltu {

std::string api_get_frp_tunnel_list() { return run_service_action(actions::get_frp_tunnel_list); }

std::string api_create_frp_tunnel(const std::string& tunnel_name, const std::string& local_ip, int local_port,
                                  const std::string& node_ip, const std::string& agreement, int return_port) {
    // These names go out as written, and JSON names are case-sensitive, so the mixed capitals must
    // stay. The ports are sent as numbers, not as text.
    nlohmann::json tunnel_data = {
        {"Local_ip", local_ip},   {"Local_port", local_port},   {"Tunnel_name", tunnel_name},
        {"node_ip", node_ip},     {"return_port", return_port}, {"use_agreement", agreement},
    };
    return run_service_action(actions::create_frp_tunnel, ActionCall().with("tunnel_data", tunnel_data));
}

std::string api_delete_frp_tunnel(const std::string& tunnel_name) {
    return run_service_action(actions::delete_frp_tunnel, ActionCall().with("tunnel_name", tunnel_name));
}

std::string api_modify_frp_tunnel(const std::string& mode, const std::string& node_ip,
                                  const std::string& tunnel_name) {
    std::string address = node_ip;
    if (mode == "0") {
        // Asked before the link's lock is taken, so the heartbeat goes on while the user types.
        show_node_list();
        print_prompt("请输入节点IP");
        // The empty optional must be tested before it is dereferenced in the check below.
        std::optional<std::string> typed = console_read_line();
        // Ended input, or bytes that cannot go into a request: nothing is sent.
        if (!typed || !accept_typed_text(*typed)) return result_json(-1, "已取消更换节点");
        address = *typed;
    }
    // The tunnel's name is sent as "user_tunnel" here and in the two functions below, but as
    // "tunnel_name" in the delete action.
    return run_service_action(actions::modify_frp_tunnel,
                              ActionCall().with("node_ip", address).with("user_tunnel", tunnel_name));
}

std::string api_modify_tunnel_information(const std::string& mode, const std::string& value,
                                          const std::string& tunnel_name) {
    // Here mode is passed on to the service as it is; "0" has no console meaning as it has in
    // api_modify_frp_tunnel.
    return run_service_action(
        actions::modify_tunnel_information,
        ActionCall().with("mode", mode).with("user_tunnel", tunnel_name).with("value", value));
}

std::string api_get_frp_node_config(const std::string& tunnel_name) {
    // Cleared before the request, so a failed fetch cannot leave the configuration of an earlier
    // tunnel behind.
    frpc_config_text.clear();
    ActionCall call;
    call.with("user_tunnel", tunnel_name);
    call.on_reply = [](const ActionReply& reply, const ActionUser&) -> std::optional<std::string> {
        // A reply with code "0" but no "config" leaves the text empty too, since get_reply_field
        // then gives an empty text.
        if (reply.code == "0") frpc_config_text = get_reply_field(reply.text, "config");
        return std::nullopt;
    };
    return run_service_action(actions::get_frp_node_config, call);
}

}  // namespace ltu
