#include "core/base/version.h"

#include <algorithm>
#include <vector>

namespace ltu {
namespace {

// The fields of a version made only of digit fields; empty when a field is not one.
std::vector<std::string_view> numeric_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        std::string_view field = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (field.empty() || field.find_first_not_of("0123456789") != std::string_view::npos) return {};
        fields.push_back(field);
        if (dot == std::string_view::npos) return fields;
        start = dot + 1;
    }
}

// Numbers of any length: leading zeros dropped, then the longer one is larger, then the digits.
int compare_numbers(std::string_view a, std::string_view b) {
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
    const std::vector<std::string_view> x = numeric_fields(a);
    const std::vector<std::string_view> y = numeric_fields(b);
    if (x.empty() || y.empty()) {
        // std::string_view compares as unsigned bytes.
        int order = a.compare(b);
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        int order = compare_numbers(i < x.size() ? x[i] : "0", i < y.size() ? y[i] : "0");
        if (order != 0) return order;
    }
    return 0;
}

std::string first_three_part_version(std::string_view text) {
    text = text.substr(0, 4096);
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    // The end of the run of digits at `at`, or npos when there is none.
    auto digits_end = [&](size_t at) -> size_t {
        size_t end = at;
        while (end < text.size() && is_digit(text[end])) ++end;
        return end == at ? std::string_view::npos : end;
    };
    for (size_t start = 0; start < text.size(); ++start) {
        size_t at = start;
        int parts = 0;
        while (parts < 3) {
            size_t end = digits_end(at);
            if (end == std::string_view::npos) break;
            ++parts;
            at = end;
            if (parts == 3) break;
            if (at >= text.size() || text[at] != '.') break;
            ++at;
        }
        if (parts == 3) return std::string(text.substr(start, at - start));
    }
    return {};
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
    return !candidate.empty() && compare_versions(candidate, current) > 0;
}

}  // namespace ltu
