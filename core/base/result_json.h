#pragma once
// ResultJson texts: what operations hand to the front ends, {"code":N,"msg":"..."} written without
// blanks. Texts are escaped by the JSON rules whatever they hold (invalid UTF-8 is replaced).
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ltu {

// Compact JSON text of a value (members in byte order of their names); text that is not valid
// UTF-8 is repaired rather than thrown on.
std::string json_text(const nlohmann::json& value);

// A JSON string literal of the text, quotes included.
std::string json_quote(std::string_view text);

// {"code":CODE,"msg":MSG}
std::string result_json(int code, std::string_view msg);

}  // namespace ltu
