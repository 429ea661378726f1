#include "webconsole/route_json.h"

#include <nlohmann/json.hpp>

namespace ltu {
namespace {

// The deepest nesting of brackets outside strings; stops counting once past `limit`.
int nesting_depth(std::string_view text, int limit) {
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest && (deepest = depth) > limit) return deepest;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

bool parse_route_json(std::string_view text, std::size_t max_bytes, nlohmann::json& value, std::string& error) {
    if (text.size() > max_bytes) {
        error = "JSON text longer than " + std::to_string(max_bytes) + " bytes";
        return false;
    }
    if (nesting_depth(text, route_json_depth_limit) > route_json_depth_limit) {
        error = "JSON nested deeper than " + std::to_string(route_json_depth_limit) + " levels";
        return false;
    }
    try {
        value = nlohmann::json::parse(text);
        return true;
    } catch (const nlohmann::json::parse_error& e) {
        error = e.what();
        return false;
    }
}

}  // namespace ltu
