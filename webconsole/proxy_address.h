#pragma once
// What /api/proxy fetches: only addresses under the web backend's base URL, with the page's other
// query parameters added in a fixed order.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ltu {

// The address begins with `base` immediately followed by "/" and holds no double quote, no
// backslash and no control character (a byte below 0x20, or 0x7F), so it stays one quoted
// argument of the curl command and names a page of the backend itself.
bool is_allowed_proxy_address(std::string_view address, std::string_view base);

// The address with the forwarded parameters appended ("?" or, when it has a query already, "&"),
// each as its url_encode'd name "=" url_encode'd value, joined by "&". `params` come in byte
// order of their names, same names in arrival order; the caller has left out "url" and the
// web console's own "session_token".
std::string proxied_address(const std::string& address,
                            const std::vector<std::pair<std::string, std::string>>& params);

}  // namespace ltu
