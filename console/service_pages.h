#pragma once
// Pages the service's web backend prepares for the signed-in user, printed on the console with a
// built-in fallback when the page cannot be had.
#include <string>

namespace ltu {

// The node list for the signed-in user.
void show_node_list();

// The mapping address of a tunnel that has just started.
void show_mapping_info(const std::string& tunnel_name);

}  // namespace ltu
