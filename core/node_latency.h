#pragma once
// The node check before a console tunnel start: asks the web backend which node carries the
// current tunnel, refreshes the user's node data and times one TCP connect to that node.
#include <cstdint>
#include <optional>
#include <string>

namespace ltu {

// Prints the node box (latency, or why the node cannot be used). False when Winsock or the socket
// failed, the node's address or port is unusable, or the connect failed or took longer than 5 s;
// true when the node answered or no node address was to be had.
bool check_node_latency();

// node_port as the check reads it: leading blanks and a sign allowed, digits up to the first other
// character, the low 16 bits of the number. Empty when there is no digit, the number does not fit
// a 32-bit int, or the port comes out as 0.
std::optional<std::uint16_t> node_port_number(const std::string& text);

// The connect limit that the time-out message names.
constexpr int node_connect_limit_ms = 5000;

}  // namespace ltu
