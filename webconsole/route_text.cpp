#include "webconsole/route_text.h"

#include "core/base/text.h"

namespace ltu {

std::optional<std::string> first_non_text_param(const RequestQuery& params, const TextParams& wanted) {
    if (wanted.every) {
        for (const auto& [name, value] : params) {
            if (!is_valid_utf8(name) || !is_valid_utf8(value)) return name;
        }
        return std::nullopt;
    }
    for (std::string_view name : wanted.names) {
        auto first = params.find(std::string(name));
        if (first != params.end() && !is_valid_utf8(first->second)) return std::string(name);
    }
    return std::nullopt;
}

std::string non_text_param_message(std::string_view name) {
    return "参数 " + std::string(name) + " 不是有效的UTF-8文本";
}

}  // namespace ltu
