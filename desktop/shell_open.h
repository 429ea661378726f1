#pragma once
// Opening addresses in the user's default browser, from the window and its popups.
#include <string>

namespace ltu {

// True for an address that starts with "http://" or "https://" (letters in any case) and holds no
// control character: the only kind the window ever hands to the shell.
bool is_web_address(const std::wstring& address);

// Opens a web address in the default browser (ShellExecuteW "open"); anything that is not a web
// address is refused and nothing is opened. Returns whether the shell took it.
bool open_in_browser(const std::wstring& address);

}  // namespace ltu
