#pragma once
// ResultJson texts: what operations hand to the front ends, {"code":N,"msg":"..."} written without
// blanks. Texts are escaped by the JSON rules whatever they hold (invalid UTF-8 is replaced).
#include <string>
#include <string_view>

namespace ltu {

// A JSON string literal of the text, quotes included.
std::string json_quote(std::string_view text);

// {"code":CODE,"msg":MSG}
std::string result_json(int code, std::string_view msg);

}  // namespace ltu
