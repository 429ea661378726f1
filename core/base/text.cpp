/*
 * Converts text between UTF-8 and UTF-16 and validates, percent-encodes, tests and trims byte
 * strings. The functions share no state and return their results by value, so they can be called
 * in any order, and a view passed in is read only during the call.
 */
#include "core/base/text.h"

#include "core/base/win32.h"

namespace ltu {

std::wstring utf8_to_wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The first call only measures and the second fills the buffer. The length is passed
    // explicitly, so no terminator is counted and n is exactly the length of the result.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string wide_to_utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::string url_encode(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // Three bytes out per byte in is the worst case, so the loop never reallocates.
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == '~';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The unsigned c keeps both halves within 0 to 15: 0xE9 becomes "%e9".
            out += hex[c >> 4];
            out += hex[c & 0x0f];
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) { ++i; continue; }
        int len;
        unsigned int cp;
        if ((c & 0xe0) == 0xc0) { len = 2; cp = c & 0x1f; }
        else if ((c & 0xf0) == 0xe0) { len = 3; cp = c & 0x0f; }
        else if ((c & 0xf8) == 0xf0) { len = 4; cp = c & 0x07; }
        else return false;
        // Checked before the continuation bytes are read, so a sequence cut off at the end is
        // refused, not read past.
        if (i + static_cast<size_t>(len) > n) return false;
        for (int k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((cc & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        static const unsigned int min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
        // Indexed by sequence length: C0 80 decodes to 0, below the 0x80 that two bytes must
        // reach, so it is refused as overlong.
        if (cp < min_for_len[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

bool starts_with_https(std::string_view address) {
    constexpr std::string_view scheme = "https://";
    if (address.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        char c = address[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
        if (c != scheme[i]) return false;
    }
    return true;
}

std::string trim_blanks(std::string_view text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    // Position b proves a character to keep exists, so the second search cannot fail.
    return std::string(text.substr(b, text.find_last_not_of(" \t") - b + 1));
}

std::string trim_trailing_space(std::string text) {
    size_t end = text.find_last_not_of(" \t\r\n");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

}  // namespace ltu
