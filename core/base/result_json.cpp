/*
 * Joins the reply by hand around json_quote, so code comes before msg.
 */
#include "core/base/result_json.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace ltu {

std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_quote(std::string_view text) { return json_text(std::string(text)); }

std::string result_json(int code, std::string_view msg) {
    return "{\"code\":" + std::to_string(code) + ",\"msg\":" + json_quote(msg) + "}";
}

}  // namespace ltu
