// Routes that pass a tunnel change or a personal-node order through to the service.
#include "core/base/result_json.h"
#include "core/link/lan_actions.h"
#include "core/link/tunnel_actions.h"
#include "webconsole/web_http.h"
#include "webconsole/web_ui.h"

namespace ltu {
namespace {

void missing_parameters(httplib::Response& res) { set_json_reply(res, 400, result_json(-1, "缺少必要参数")); }

}  // namespace

void route_modify_frp_tunnel(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(web_api_mutex);
    const std::string tunnel_name = query_param(req, "tunnel_name");
    const std::string mode = query_param(req, "mode");
    const std::string data = query_param(req, "data");
    if (tunnel_name.empty() || mode.empty() || data.empty()) return missing_parameters(res);
    // Mode "1": the node's address comes from the page, nothing is asked on the console.
    set_json_reply(res, 200,
                   mode == "node" ? api_modify_frp_tunnel("1", data, tunnel_name)
                                  : api_modify_tunnel_information(mode, data, tunnel_name));
}

void route_create_a_node(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(web_api_mutex);
    const std::string node_mode = query_param(req, "node_mode");
    const std::string region = query_param(req, "region");
    const std::string time = query_param(req, "time");
    if (node_mode.empty() || (node_mode == "frp" && (region.empty() || time.empty()))) return missing_parameters(res);
    set_json_reply(res, 200, api_ltupro_mode("Create_a_node", region, time));
}

}  // namespace ltu
