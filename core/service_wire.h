#pragma once
#include <string>

namespace ltu {

// One field of a service answer as text: a JSON member, or the "key:value&" scan.
std::string get_reply_field(const std::string& text, const std::string& key);

}  // namespace ltu
