#pragma once
// The web console's side of cpp-httplib: the gate, the logger, the reply helper and the route
// handlers. httplib.h is costly to compile: only the web console's own .cpp files include this.
#include <string>

#include <httplib.h>

namespace ltu {

using WebRouteHandler = void (*)(const httplib::Request&, httplib::Response&);
struct WebRoute {
    const char* path;          // matched exactly, GET only
    WebRouteHandler handler;
};

// Runs before every static file and route: the Host check, CORS, OPTIONS, the static path check,
// the refusal of routes requested by another site's page and the session check of the protected
// paths.
httplib::Server::HandlerResponse web_pre_routing(const httplib::Request& req, httplib::Response& res);
// The CORS headers for an allowed Origin; for OPTIONS also the status 204.
void apply_cors_headers(const httplib::Request& req, httplib::Response& res);
// The session token that the request carries (Authorization header, or the session_token query
// parameter), or the empty text.
std::string get_request_session_token(const httplib::Request& req);
void web_logger(const httplib::Request& req, const httplib::Response& res);

// Sets a JSON text as the reply body with the content type "application/json".
void set_json_reply(httplib::Response& res, int status, const std::string& json_text);

// Login and session routes.
void route_temp_key_login(const httplib::Request& req, httplib::Response& res);
void route_get_session_token(const httplib::Request& req, httplib::Response& res);
void route_update_status(const httplib::Request& req, httplib::Response& res);
void route_logout(const httplib::Request& req, httplib::Response& res);

// Tunnel and account routes.
void route_start_frp_tunnel(const httplib::Request& req, httplib::Response& res);
void route_stop_frp_tunnel(const httplib::Request& req, httplib::Response& res);
void route_create_frp_tunnel(const httplib::Request& req, httplib::Response& res);
void route_delete_frp_tunnel(const httplib::Request& req, httplib::Response& res);
void route_get_frp_tunnel_list(const httplib::Request& req, httplib::Response& res);
void route_get_users_all_data(const httplib::Request& req, httplib::Response& res);
void route_users_sign_in(const httplib::Request& req, httplib::Response& res);

}  // namespace ltu
