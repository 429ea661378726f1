#pragma once
// The console's personal node menu: order a node of the user's own in a region for some hours, or
// list the user's personal nodes.
#include <string>

namespace ltu {

void personal_node_menu();

// The refusal of a typed number of hours (1 to 24, at most 16 digits), or the empty text when the
// hours are accepted.
std::string check_node_hours(const std::string& hours);

}  // namespace ltu
