#pragma once
// Pages the service's web backend prepares for the signed-in user, printed on the console with a
// built-in fallback when the page cannot be had.
#include <string>

namespace ltu {

// The node list for the signed-in user.
void show_node_list();

// The mapping address of a tunnel that has just started.
void show_mapping_info(const std::string& tunnel_name);

// The notice of the user community group.
void show_qq_group();

// The user's configuration for the current tunnel.
void show_user_config();

// Asks the service which node the tunnel should use and, when that is another node than the
// user's, moves the tunnel there.
void auto_update_node(const std::string& tunnel_name);

// Opens an address in the default browser; nothing is reported when no browser opens.
void open_url(const std::string& address);

}  // namespace ltu
