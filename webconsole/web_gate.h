#pragma once
// The web console's access rules as plain functions of the request's texts (no HTTP library
// here): which paths need a session, which request paths may reach the static files, which Host
// and Origin values belong to this console, and where a request carries its session token.
#include <string>
#include <string_view>

namespace ltu {

// The paths that need a live session, matched byte for byte (no query). Routes that do not
// exist yet are gated all the same.
bool is_protected_path(std::string_view path);

// The decoded request path is safe to hand to the static mount: it holds no backslash, colon or
// NUL and no ".." segment. (The library checks only "/"-separated ".." levels, and on Windows a
// backslash, a drive colon or an alternate stream name would walk around that.)
bool is_safe_request_path(std::string_view path);

// The Host header names this console: "127.0.0.1", "localhost" or the listen address, each with
// the console's port. When the console listens on every interface (0.0.0.0 or ::), any IP
// literal with the port is accepted too: an IP literal cannot be rebound by DNS, a name can.
// Host names compare without regard to ASCII case; a missing or empty Host is refused.
bool is_allowed_host(std::string_view host_header, std::string_view listen_address);

// An Origin whose host (after the first "://", up to ":" or "/" or the end) is "localhost",
// "127.0.0.1" or `web_server_ip` (when not empty), ASCII case ignored; scheme and port are not
// looked at. The empty origin (a request without one) is allowed as well.
bool is_allowed_origin(std::string_view origin, std::string_view web_server_ip);

// The request's peer address (as the server gives it: numeric, an IPv6 zone after "%") is this
// machine's loopback: 127.0.0.0/8, ::1, or 127.0.0.0/8 mapped into IPv6 (::ffff:127.x.x.x).
bool is_loopback_peer(std::string_view peer_address);

// A browser's request made by another site's page (an image, frame, script, form or fetch of a
// page that is not the console's own): it carries an Origin that is_allowed_origin refuses, or no
// Origin and a Sec-Fetch-Site of "cross-site" or "same-site". A typed address ("none"), the
// console's own page ("same-origin") and clients that send neither header are none of these.
bool is_foreign_page_request(std::string_view origin, std::string_view sec_fetch_site,
                             std::string_view web_server_ip);

// The token a request carries: the Authorization value without a leading "Bearer " (exactly
// that, one blank), any other non-empty value whole; when that gives nothing, the query's
// session_token value.
std::string session_token_from(std::string_view authorization, std::string_view query_token);

}  // namespace ltu
