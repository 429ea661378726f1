// What every answer of the console carries, whoever made it (a route, a static file, the gate or
// the library's own error answers), set just before it is written.
#include <string>

#include "core/base/result_json.h"
#include "webconsole/bounded_server.h"
#include "webconsole/web_http.h"

namespace ltu {

const char* const body_too_large_text = "请求体过大";

void web_post_routing(const httplib::Request&, httplib::Response& res) {
    // Only the console's own pages may show it in a frame: another site's page must not put it
    // under its own, where the console would hand out its session and act on clicks meant for that
    // page. The window shows the console as its top-level page and is not affected.
    res.set_header("X-Frame-Options", "SAMEORIGIN");
    res.set_header("Content-Security-Policy", "frame-ancestors 'self'");
    if (BoundedServer::body_over_limit()) {
        // A body without a declared length that ran past the bound: the library stopped reading
        // it and answers 400; it is the same refusal as a declared oversized body.
        const std::string body = result_json(-1, body_too_large_text);
        res.status = 413;
        res.body = body;
        for (const char* name : {"Content-Type", "Content-Length", "Keep-Alive", "Connection"}) res.headers.erase(name);
        res.set_header("Content-Type", "application/json");
        res.set_header("Content-Length", std::to_string(body.size()));
        res.set_header("Connection", "close");
    } else if (BoundedServer::request_left_unread()) {
        // The connection ends after this answer (BoundedServer): the answer says so.
        res.headers.erase("Keep-Alive");
        res.headers.erase("Connection");
        res.set_header("Connection", "close");
    }
}

}  // namespace ltu
