// What /api/proxy may fetch, and the address it composes.
#include <gtest/gtest.h>

#include "webconsole/proxy_address.h"

using namespace ltu;

// The base has no closing slash, so a slash must follow it directly. That is what turns away a
// longer host name, a user part before "@" and a port. The scheme is compared with its case, and
// quotes, backslashes and control characters are refused even in the path.
TEST(ProxyAddress, OnlyPagesUnderTheBaseUrl) {
    const std::string base = "https://svc.example";
    const struct {
        std::string address;
        bool allowed;
    } cases[] = {
        {"https://svc.example/", true},
        {"https://svc.example/service/a.php?x=1", true},
        {"https://svc.example/a b/[1-2]{x,y}", true},  // one argument, fetched as it is
        {"https://svc.example/节点", true},
        {"https://svc.example", false},                // nothing after the host
        {"https://svc.example.evil.test/", false},     // the host goes on
        {"https://svc.example@evil.test/", false},
        {"https://svc.example:8443/", false},
        {"http://svc.example/", false},
        {"HTTPS://svc.example/", false},
        {"https://svc.example/\"x", false},
        {"https://svc.example/a\\b", false},
        {"https://svc.example/a\nb", false},
        {"https://svc.example/a\tb", false},
        {"https://svc.example/a\x7f", false},
        {std::string("https://svc.example/a\0b", 23), false},
        {"", false},
    };
    // The address is printed on failure, since the loop gives no other hint of the failing row.
    for (const auto& c : cases) EXPECT_EQ(is_allowed_proxy_address(c.address, base), c.allowed) << c.address;
}

TEST(ProxyAddress, ForwardedParametersAppendedEncoded) {
    EXPECT_EQ(proxied_address("https://s/p", {}), "https://s/p");
    // An address that already has a query is continued with "&"; one without gets "?" first, as
    // below.
    EXPECT_EQ(proxied_address("https://s/p?a=1", {{"b", "2"}, {"c", "3"}}), "https://s/p?a=1&b=2&c=3");
    // Names and values are encoded byte by byte in lower-case hex, so "1&y=2" becomes "1%26y%3d2"
    // and cannot pass for a second parameter.
    EXPECT_EQ(proxied_address("https://s/p", {{"名 字", "a b-._~节"}, {"x", "1&y=2"}}),
              "https://s/p?%e5%90%8d%20%e5%ad%97=a%20b-._~%e8%8a%82&x=1%26y%3d2");
}
