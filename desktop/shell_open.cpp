/*
 * Hands an address to ShellExecuteW only after checking its scheme and characters. The check is
 * made inside open_in_browser, so callers need not repeat it.
 */
#include "desktop/shell_open.h"

#include <cwctype>

#include "core/base/win32.h"

#include <shellapi.h>

namespace ltu {

bool is_web_address(const std::wstring& address) {
    auto starts_with = [&](const wchar_t* prefix) {
        size_t n = std::char_traits<wchar_t>::length(prefix);
        if (address.size() <= n) return false;
        for (size_t i = 0; i < n; ++i) {
            if (std::towlower(address[i]) != prefix[i]) return false;
        }
        return true;
    };
    if (!starts_with(L"http://") && !starts_with(L"https://")) return false;
    for (wchar_t c : address) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

bool open_in_browser(const std::wstring& address) {
    // The shell would also run programs, open files or hand the text to any registered protocol.
    if (!is_web_address(address)) return false;
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success as a value above 32.
    return result > 32;
}

}  // namespace ltu
