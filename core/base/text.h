#pragma once
// Text helpers: UTF-8 everywhere in the client, UTF-16 at the Windows calls.
#include <string>
#include <string_view>

namespace ltu {

// UTF-8 to UTF-16 (code page 65001, no flags); the empty text gives the empty text.
std::wstring utf8_to_wide(std::string_view utf8);
// UTF-16 to UTF-8.
std::string wide_to_utf8(std::wstring_view wide);

// Percent-encodes a query name or value byte by byte: ASCII letters, digits and "-._~" stay,
// every other byte becomes "%" and two lowercase hex digits.
std::string url_encode(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The address begins with "https://" (the scheme's letters in any case).
bool starts_with_https(std::string_view address);

// Removes blanks and tabs (only those two) from both ends.
std::string trim_blanks(std::string_view text);

// Removes trailing blanks, tabs, line feeds and carriage returns.
std::string trim_trailing_space(std::string text);

}  // namespace ltu
