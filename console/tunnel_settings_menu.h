#pragma once
// The console's tunnel settings menu: local port, protocol, local address and node of one of the
// user's tunnels, sent to the service.
#include <string>

namespace ltu {

// Mode "1": the full menu for a tunnel picked from the user's list; any other mode runs `item`
// ("port", "type", "localip", "node" or "1" to "4") for the current tunnel.
void tunnel_settings_menu(const std::string& mode, const std::string& item);

// Four dot-separated pieces of 1 to 3 digits, each at most 255 (leading zeros allowed); one dot
// at the very end adds no piece.
bool is_valid_ipv4(const std::string& text);

}  // namespace ltu
