/*
 * Puts a size check and one non-recursive bracket scan in front of the JSON library, so text past
 * a limit is never parsed.
 */
#include "core/base/json_limits.h"

namespace ltu {

int json_nesting_depth(std::string_view text, int stop_above) {
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not close the
            // string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With stop_above 64, the 65th open bracket returns 65 at once, already over the limit
            // whatever follows.
            if (++depth > deepest && (deepest = depth) > stop_above) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

bool within_json_limits(std::string_view text) {
    return text.size() <= outside_json_max_bytes && json_nesting_depth(text) <= outside_json_max_depth;
}

nlohmann::json parse_outside_json(std::string_view text) {
    if (!within_json_limits(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

bool accept_outside_json(std::string_view text) {
    return within_json_limits(text) && nlohmann::json::accept(text);
}

}  // namespace ltu
