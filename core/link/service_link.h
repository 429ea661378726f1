#pragma once
// The one TCP connection to the service's API server: connect with retries, and the handshake
// that proves the client to the server.
#include <string>
#include <string_view>

#include "core/base/win32.h"

namespace ltu {

// Opens api_socket (replacing an old one) and runs the handshake, up to 16 attempts with a pause of
// 6 s after a failed connect. Each attempt's connect and handshake run under one hold of
// api_socket_mutex, and a connection whose handshake failed is closed with it: api_socket is only
// ever an authenticated connection or INVALID_SOCKET. A "passno" answer (this client version is
// refused) ends the series at once. The authenticated socket, or INVALID_SOCKET. The caller must
// not hold api_socket_mutex.
SOCKET connect_api_server();

// "connect:" + the API key, the server's challenge, the answer, on api_socket under
// api_socket_mutex. True when all three went through.
bool api_handshake();

// Each challenge byte as lowercase hex without leading zeros, followed by the suffix.
std::string make_challenge_answer(std::string_view challenge);
std::string byte_to_hex(unsigned char byte);

// Closes api_socket when it is open and marks it closed; true when it was open. The caller holds
// api_socket_mutex.
bool close_api_socket_locked();
// Closes the link for good: under api_socket_mutex, when api_socket is open, closes it and ends
// that connection's Winsock reference.
void end_api_link();

// A handshake's receive and a login's receive wait at most this long.
constexpr int link_reply_limit_ms = 10000;

}  // namespace ltu
