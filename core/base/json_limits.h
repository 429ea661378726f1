#pragma once
// JSON that comes from outside the client (the service's replies, a child's output, a request's
// parameters) is read only within limits: the library's writer, and whatever walks a value, recurse
// once per level, so a reply of a few thousand nested brackets would end the thread that reads it.
// Deeper or larger input is refused as malformed.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ltu {

constexpr std::size_t outside_json_max_bytes = 1024 * 1024;
constexpr int outside_json_max_depth = 64;  // arrays and objects inside each other

// The deepest nesting of arrays and objects in the text (brackets inside strings not counted); the
// scan stops as soon as it passes `stop_above`, so a huge text costs no more than it must.
int json_nesting_depth(std::string_view text, int stop_above = outside_json_max_depth);

// True when the text has at most outside_json_max_bytes and no more than outside_json_max_depth
// open brackets at any point (those inside strings not counted). It says nothing about whether the
// text is JSON; a text past a limit never comes back within it by growing.
bool within_json_limits(std::string_view text);

// The parsed value; a discarded value (is_discarded()) when the text is not JSON or is past a limit.
nlohmann::json parse_outside_json(std::string_view text);

// True when the text is one complete JSON value within the limits.
bool accept_outside_json(std::string_view text);

}  // namespace ltu
