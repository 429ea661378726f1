#include "webconsole/route_json.h"

#include <nlohmann/json.hpp>

namespace ltu {

bool parse_route_json(std::string_view text, std::size_t max_bytes, nlohmann::json& value, std::string& error) {
    if (text.size() > max_bytes) {
        error = "JSON text longer than " + std::to_string(max_bytes) + " bytes";
        return false;
    }
    if (json_nesting_depth(text, route_json_depth_limit) > route_json_depth_limit) {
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
