#include "core/base/json_limits.h"

namespace ltu {

bool within_json_limits(std::string_view text) {
    if (text.size() > outside_json_max_bytes) return false;
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > outside_json_max_depth) return false;
                break;
            case ']':
            case '}': --depth; break;
            default: break;
        }
    }
    return true;
}

nlohmann::json parse_outside_json(std::string_view text) {
    if (!within_json_limits(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

bool accept_outside_json(std::string_view text) {
    return within_json_limits(text) && nlohmann::json::accept(text);
}

}  // namespace ltu
