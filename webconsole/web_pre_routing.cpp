// The gate in front of every static file and route.
#include "core/base/config.h"
#include "core/base/result_json.h"
#include "core/base/state.h"
#include "webconsole/bounded_server.h"
#include "webconsole/web_gate.h"
#include "webconsole/web_http.h"
#include "webconsole/web_session.h"
#include "webconsole/web_ui.h"

namespace ltu {

void set_json_reply(httplib::Response& res, int status, const std::string& json_text) {
    res.status = status;
    res.set_content(json_text, "application/json");
}

std::string query_param(const httplib::Request& req, const char* name) {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

std::string get_request_session_token(const httplib::Request& req) {
    return session_token_from(req.get_header_value("Authorization"), req.get_param_value("session_token"));
}

void apply_cors_headers(const httplib::Request& req, httplib::Response& res) {
    const std::string origin = req.get_header_value("Origin");
    if (is_allowed_origin(origin, setting(web_server_ip))) {
        res.set_header("Access-Control-Allow-Origin", origin.empty() ? std::string("*") : origin);
        res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
        res.set_header("Access-Control-Allow-Headers", "Content-Type, Authorization");
        res.set_header("Access-Control-Max-Age", "86400");
    }
    if (req.method == "OPTIONS") res.status = 204;
}

httplib::Server::HandlerResponse web_pre_routing(const httplib::Request& req, httplib::Response& res) {
    using httplib::Server;
    // Refused before a byte of it is read; the connection then closes (BoundedServer).
    if (declares_oversized_body(req)) {
        set_json_reply(res, 413, result_json(-1, body_too_large_text));
        return Server::HandlerResponse::Handled;
    }
    // A page that reaches this port under a name of its own (DNS rebinding) gets nothing, not
    // even the open routes: /get_session_token would hand it the session.
    if (!is_allowed_host(req.get_header_value("Host"), web_listen_address())) {
        set_json_reply(res, 403, result_json(-1, "请求的主机名不被允许"));
        return Server::HandlerResponse::Handled;
    }
    apply_cors_headers(req, res);
    if (req.method == "OPTIONS") {
        res.status = 204;
        return Server::HandlerResponse::Handled;
    }
    // Before the static mount sees the path: backslashes, colons, NULs and ".." would leave web\.
    if (!is_safe_request_path(req.path)) {
        set_json_reply(res, 403, result_json(-1, "请求的路径不被允许"));
        return Server::HandlerResponse::Handled;
    }
    // Another site's page must not drive the routes through the user's browser: an image of
    // /temp_key_login?user_temp_key=... would sign the client into that site's account.
    const bool route = is_protected_path(req.path) || is_web_route(req.path);
    if (route && is_foreign_page_request(req.get_header_value("Origin"), req.get_header_value("Sec-Fetch-Site"),
                                         web_server_ip)) {
        set_json_reply(res, 403, result_json(-1, "不允许其他网站发起的请求"));
        return Server::HandlerResponse::Handled;
    }
    if (!is_protected_path(req.path)) return Server::HandlerResponse::Unhandled;
    if (admit_session_token(get_request_session_token(req))) return Server::HandlerResponse::Unhandled;
    set_json_reply(res, 401, result_json(-401, "未登录或登录已失效，请先登录"));
    return Server::HandlerResponse::Handled;
}

void web_logger(const httplib::Request&, const httplib::Response&) {
    std::lock_guard<std::mutex> lock(web_log_mutex);
}

}  // namespace ltu
