/*
 * Pulls one field out of a service answer, whichever of two forms it has. Text whose first
 * character is '{' is tried as JSON; if that does not parse or lacks the key, the same text falls
 * through to the '&'-separated scan. A missing field and an empty one both give empty text.
 */
#include "core/service_wire.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace ltu {
namespace {

std::string scan_key_value(const std::string& text, const std::string& key) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        std::string segment = text.substr(start, end - start);
        // The colon must directly follow the key, so "code" does not match "codex:1"; in
        // "version:1.2&code:0" it gives "0".
        if (segment.size() > key.size() && segment.compare(0, key.size(), key) == 0 && segment[key.size()] == ':')
            return segment.substr(key.size() + 1);
        if (segment.size() == key.size() + 1 && segment.compare(0, key.size(), key) == 0 && segment.back() == ':')
            return {};
        start = end + 1;
    }
    return {};
}

}  // namespace

std::string get_reply_field(const std::string& text, const std::string& key) {
    if (text.empty()) return {};
    if (text[0] == '{') {
        auto j = nlohmann::json::parse(text, nullptr, false);
        if (!j.is_discarded() && j.is_object() && j.contains(key)) {
            const auto& v = j[key];
            if (v.is_string()) return v.get<std::string>();
            if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
            if (v.is_number_integer()) return v.dump();
            if (v.is_number_float()) {
                double d = v.get<double>();
                if (d == std::floor(d)) return std::to_string(static_cast<long long>(d));
                char buf[64];
                std::snprintf(buf, sizeof(buf), "%f", d);
                std::string s = buf;
                // 1.5 prints as "1.500000" and becomes "1.5"; 0.0000001 prints as "0.000000", is
                // cut to "0." and then loses the point.
                s.erase(s.find_last_not_of('0') + 1);
                if (!s.empty() && s.back() == '.') s.pop_back();
                return s;
            }
            return v.dump();
        }
    }
    return scan_key_value(text, key);
}

}  // namespace ltu
