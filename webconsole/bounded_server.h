#pragma once
// cpp-httplib's server with every read of a request bounded. The library reads a request line and
// each header line whole before it checks their length, reads a chunked body or one without a
// length with no limit at all, and keeps what it read in memory: here one connection reads at
// most web_request_head_limit bytes for a request's line and headers and web_request_body_limit
// bytes for its body. A body declared larger is answered 413 before any of it is read (the gate
// answers it, web_pre_routing), and the connection then closes without reading it.
#include <cstddef>

#include <httplib.h>

namespace ltu {

constexpr std::size_t web_request_head_limit = 64 * 1024;
constexpr std::size_t web_request_body_limit = 1024 * 1024;

// The request declares a body longer than web_request_body_limit, or a Content-Length that is
// not a decimal number.
bool declares_oversized_body(const httplib::Request& req);

class BoundedServer : public httplib::Server {
public:
    BoundedServer();

    // On a pool thread, while it answers a request: the request's body ran past
    // web_request_body_limit (the library then answers 400, which the post-routing handler makes
    // the 413 of an oversized body).
    static bool body_over_limit();

private:
    bool process_and_close_socket(socket_t sock) override;
};

}  // namespace ltu
