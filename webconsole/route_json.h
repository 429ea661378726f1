#pragma once
// JSON that reaches a route from outside (a page's parameter, the service's reply), parsed
// within bounds: a text too long or nested too deep is refused before the parser sees it.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/json_limits.h"

namespace ltu {

// The deepest nesting of arrays and objects accepted.
constexpr int route_json_depth_limit = outside_json_max_depth;

// Parses one JSON value, white space around it allowed. False, with the reason in `error`, when
// the text is longer than `max_bytes`, nests deeper than route_json_depth_limit or is not JSON.
bool parse_route_json(std::string_view text, std::size_t max_bytes, nlohmann::json& value, std::string& error);

}  // namespace ltu
