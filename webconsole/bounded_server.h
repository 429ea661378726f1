#pragma once
// cpp-httplib's server with every read of a request bounded. The library reads a request line and
// each header line whole before it checks their length, reads a chunked body or one without a
// length with no limit at all, and keeps what it read in memory: here one connection reads at
// most web_request_head_limit bytes for a request's line and headers and web_request_body_limit
// bytes for its body. A body declared larger is answered 413 before any of it is read (the gate
// answers it, web_pre_routing), and the connection then closes without reading it.
//
// A connection is kept for a further request only when the one before it was read to its very
// end: an answer given before the body was read (the gate's refusals, a static file, a route that
// ignores a body), or to a request whose line, headers or chunks were refused, says that the
// connection ends, and what the client still sends is dropped. Otherwise the unread rest would be
// parsed as the next request: a request hidden in a refused request's body would run. A body
// whose Content-Length is not a plain decimal number has no known end either. And whatever the
// reason, an answer that says "Connection: close" is the last one on its connection.
//
// Time is bounded too: a request's line and headers must all be in within web_request_head_time
// of its first byte, its body within web_request_body_time of its head; a slow sender cannot hold
// a worker for longer. Replies go out without Nagle's delay.
#include <chrono>
#include <cstddef>

#include <httplib.h>

namespace ltu {

constexpr std::size_t web_request_head_limit = 64 * 1024;
constexpr std::size_t web_request_body_limit = 1024 * 1024;
constexpr std::chrono::seconds web_request_head_time{10};
constexpr std::chrono::seconds web_request_body_time{30};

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
    // On a pool thread, while it answers a request: the request was not read to its end (its body
    // or part of its head is still unread, or its end cannot be found), so the answer must close
    // the connection.
    static bool request_left_unread();

    // As the library's: the handler runs as the last step before an answer's head is written.
    // An answer that it leaves saying "Connection: close" ends the connection.
    BoundedServer& set_post_routing_handler(Handler handler);

private:
    bool process_and_close_socket(socket_t sock) override;
};

}  // namespace ltu
