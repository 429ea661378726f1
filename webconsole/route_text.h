#pragma once
// Query values that a route stores or sends on must be text: a value that is not valid UTF-8
// cannot be written into a service request, a log name or a reply, so it is refused before the
// route runs.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ltu {

// The parameters of one route that must be text.
struct TextParams {
    // By name; the first value of each is the one a route reads, so that one is checked.
    std::vector<std::string_view> names;
    // Every name and every value of the query (a route that forwards the whole query).
    bool every = false;
};

// The query as the server decoded it: names to values, repeated names in the order they came.
using RequestQuery = std::multimap<std::string, std::string>;

// The first parameter in `wanted` (in its order; for `every` in the query's order) that is not
// valid UTF-8, its name or its value; nothing when all are text.
std::optional<std::string> first_non_text_param(const RequestQuery& params, const TextParams& wanted);

// The refusal's message: "参数 NAME 不是有效的UTF-8文本".
std::string non_text_param_message(std::string_view name);

}  // namespace ltu
