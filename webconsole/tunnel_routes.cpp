// The routes that start and stop tunnels on this machine and pass the service's tunnel and
// account actions through to the page.
#include <stdexcept>

#include "core/base/result_json.h"
#include "core/base/state.h"
#include "core/link/account_actions.h"
#include "core/link/tunnel_actions.h"
#include "tunnels/tunnel_process.h"
#include "webconsole/web_http.h"
#include "webconsole/web_ui.h"

namespace ltu {
namespace {

// A decimal port as the C library reads it: blanks, a sign, then digits up to the first other
// character. Throws with the texts the page shows.
int port_number(const std::string& text) {
    try {
        return std::stoi(text);
    } catch (const std::invalid_argument&) {
        throw std::runtime_error("invalid stoi argument");
    } catch (const std::out_of_range&) {
        throw std::runtime_error("stoi argument out of range");
    }
}

// One service action under web_api_mutex, its reply sent as it is.
void pass_through(httplib::Response& res, std::string (*action)()) {
    std::lock_guard<std::mutex> lock(web_api_mutex);
    set_json_reply(res, 200, action());
}

}  // namespace

void route_start_frp_tunnel(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(tunnels_mutex);
    if (!req.has_param("tunnel_name")) {
        set_json_reply(res, 200, result_json(-1, "缺少隧道名参数"));
        return;
    }
    const std::string name = req.get_param_value("tunnel_name");
    current_tunnel_name = name;
    std::string reply;
    start_tunnel(name, reply);
    set_json_reply(res, 200, reply);
}

void route_stop_frp_tunnel(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(tunnels_mutex);
    if (!req.has_param("tunnel_name")) {
        set_json_reply(res, 400, result_json(-1, "缺少隧道名参数"));
        return;
    }
    if (stop_tunnel(req.get_param_value("tunnel_name"))) {
        set_json_reply(res, 200, result_json(0, "停止隧道成功"));
    } else {
        set_json_reply(res, 400, result_json(-1, "停止隧道失败"));
    }
}

void route_create_frp_tunnel(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(web_api_mutex);
    for (const char* name : {"tunnel_name", "local_ip", "local_port", "node_ip", "use_agreement", "return_port"}) {
        if (!req.has_param(name)) {
            set_json_reply(res, 200, result_json(-1, std::string("缺少参数: ") + name));
            return;
        }
    }
    try {
        const int local_port = port_number(req.get_param_value("local_port"));
        const int return_port = port_number(req.get_param_value("return_port"));
        set_json_reply(res, 200,
                       api_create_frp_tunnel(req.get_param_value("tunnel_name"), req.get_param_value("local_ip"),
                                             local_port, req.get_param_value("node_ip"),
                                             req.get_param_value("use_agreement"), return_port));
    } catch (const std::exception& e) {
        set_json_reply(res, 400, result_json(-2, std::string("参数错误: ") + e.what()));
    }
}

void route_delete_frp_tunnel(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(web_api_mutex);
    if (!req.has_param("tunnel_name")) {
        set_json_reply(res, 200, result_json(-1, "缺少隧道名参数"));
        return;
    }
    set_json_reply(res, 200, api_delete_frp_tunnel(req.get_param_value("tunnel_name")));
}

void route_get_frp_tunnel_list(const httplib::Request&, httplib::Response& res) {
    pass_through(res, api_get_frp_tunnel_list);
}

void route_get_users_all_data(const httplib::Request&, httplib::Response& res) {
    pass_through(res, api_get_users_all_data);
}

void route_users_sign_in(const httplib::Request&, httplib::Response& res) {
    pass_through(res, api_users_sign_in);
}

}  // namespace ltu
