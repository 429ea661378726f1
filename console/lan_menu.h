#pragma once
// The console's LAN network menu: create, list, join and leave the user's EasyTier networks.
#include <string>

namespace ltu {

void lan_menu();

// A network password has 1 to 16 bytes.
bool is_valid_network_password(const std::string& password);

}  // namespace ltu
