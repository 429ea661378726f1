#pragma once
// The web console's side of cpp-httplib: the gate, the logger, the reply helper and the route
// handlers. httplib.h is costly to compile: only the web console's own .cpp files include this.
#include <string>

#include <httplib.h>

#include "webconsole/route_text.h"

namespace ltu {

using WebRouteHandler = void (*)(const httplib::Request&, httplib::Response&);

// How a route answers a query value that is not text: status 400 with {"code":CODE,"msg":...},
// and "data":null between them for a route whose replies always carry it.
struct NonTextRefusal {
    int code = -1;
    bool null_data = false;
};

struct WebRoute {
    const char* path;          // matched exactly, GET only
    WebRouteHandler handler;
    TextParams text_params;    // what the handler stores or passes on: checked before it runs
    NonTextRefusal refusal;
};

// Runs before every static file and route: the refusal of a body declared over its bound, the
// Host check, CORS, OPTIONS, the static path check, the refusal of routes requested by another
// site's page and the session check of the protected paths.
httplib::Server::HandlerResponse web_pre_routing(const httplib::Request& req, httplib::Response& res);
// The CORS headers for an allowed Origin; for OPTIONS also the status 204.
void apply_cors_headers(const httplib::Request& req, httplib::Response& res);
// The session token that the request carries (Authorization header, or the session_token query
// parameter), or the empty text.
std::string get_request_session_token(const httplib::Request& req);
void web_logger(const httplib::Request& req, const httplib::Response& res);
// Runs on every answer just before it is written: the frame headers, the 413 of a body that ran
// past its bound while it was read, and the close of a connection whose request was not read to
// its end.
void web_post_routing(const httplib::Request& req, httplib::Response& res);
// The message of the 413 answer to a request body over its bound.
extern const char* const body_too_large_text;

// Sets a JSON text as the reply body with the content type "application/json".
void set_json_reply(httplib::Response& res, int status, const std::string& json_text);
// The first value of a query parameter; the empty text when it is absent (or given empty).
std::string query_param(const httplib::Request& req, const char* name);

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

// LAN network route.
void route_easytier_network(const httplib::Request& req, httplib::Response& res);

// Tunnel change and personal-node routes.
void route_modify_frp_tunnel(const httplib::Request& req, httplib::Response& res);
void route_create_a_node(const httplib::Request& req, httplib::Response& res);
// Online room route.
void route_minecraft_online_room(const httplib::Request& req, httplib::Response& res);

// DNS records route.
void route_domains_dns_operation(const httplib::Request& req, httplib::Response& res);
// Update, shop and administrator routes.
void route_update_ltu(const httplib::Request& req, httplib::Response& res);
void route_update_web(const httplib::Request& req, httplib::Response& res);
void route_shop_purchase(const httplib::Request& req, httplib::Response& res);
void route_check_admin(const httplib::Request& req, httplib::Response& res);

// The service proxy route.
void route_api_proxy(const httplib::Request& req, httplib::Response& res);

}  // namespace ltu
