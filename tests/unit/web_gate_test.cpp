#include <gtest/gtest.h>

#include <string>

#include "webconsole/web_gate.h"

using namespace ltu;
using namespace std::string_literals;

TEST(WebGate, StaticPathsThatCouldLeaveTheWebFolderAreRefused) {
    // The paths as the server hands them over, already percent-decoded.
    for (const std::string& path : {"/..\\lib\\key"s, "/\\..\\config.ini"s, "/sub\\a.js"s, "/../config.ini"s,
                                    "/a/../../config.ini"s, "/a/.."s, "/.."s, "/index.html:x"s,
                                    "/index.html::$DATA"s, "/Z:/etc/passwd"s, "/index.html\0.png"s,
                                    "/a//../b"s}) {
        EXPECT_FALSE(is_safe_request_path(path)) << path;
    }
    for (const std::string& path : {"/"s, "/index.html"s, "/sub/a.js"s, "/.well-known/x"s, "/...x/a"s,
                                    "/a..b/c"s, "/..a"s, "/./index.html"s, "/get_session_token"s, "/api/proxy"s}) {
        EXPECT_TRUE(is_safe_request_path(path)) << path;
    }
}

TEST(WebGate, HostMustNameThisConsoleWithItsPort) {
    struct Case {
        const char* host;
        const char* listen;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1:5588", "127.0.0.1", true},
        {"localhost:5588", "127.0.0.1", true},
        {"LocalHost:5588", "127.0.0.1", true},
        {"192.168.1.5:5588", "192.168.1.5", true},
        {"192.168.1.5:5588", "127.0.0.1", false},
        {"[::1]:5588", "::1", true},
        {"127.0.0.1", "127.0.0.1", false},         // no port: port 80
        {"127.0.0.1:80", "127.0.0.1", false},
        {"localhost:55880", "127.0.0.1", false},
        {"evil.example:5588", "127.0.0.1", false},
        {"localhost.evil.example:5588", "127.0.0.1", false},
        {"127.0.0.1.evil.example:5588", "127.0.0.1", false},
        {":5588", "127.0.0.1", false},
        {"", "127.0.0.1", false},
        // Listening on every interface: any IP literal, but still no name.
        {"10.1.2.3:5588", "0.0.0.0", true},
        {"[fe80::1]:5588", "::", true},
        {"10.1.2.3:5588", "::", true},
        {"localhost:5588", "0.0.0.0", true},
        {"evil.example:5588", "0.0.0.0", false},
        {"10.1.2.3.evil.example:5588", "0.0.0.0", false},
        {"1.2.3:5588", "0.0.0.0", false},
        {"1.2.3.256:5588", "0.0.0.0", false},
        {"1.2.3.4.5:5588", "0.0.0.0", false},
        {"[evil]:5588", "0.0.0.0", false},
        {"10.1.2.3:5589", "0.0.0.0", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_allowed_host(c.host, c.listen), c.allowed) << c.host << " on " << c.listen;
    }
}

TEST(WebGate, CorsOriginIsAllowedByItsHostOnly) {
    struct Case {
        const char* origin;
        const char* web_server_ip;
        bool allowed;
    };
    const Case cases[] = {
        {"", "127.0.0.1", true},
        {"http://localhost:3000", "127.0.0.1", true},
        {"https://LOCALHOST", "127.0.0.1", true},
        {"http://127.0.0.1:5588", "", true},
        {"app://localhost/x", "127.0.0.1", true},
        {"http://192.168.1.5:5588", "192.168.1.5", true},
        {"http://192.168.1.5:5588", "", false},
        {"http://localhost.evil.example", "127.0.0.1", false},
        {"http://127.0.0.1.evil.example:5588", "127.0.0.1", false},
        {"http://evil.example", "127.0.0.1", false},
        {"null", "127.0.0.1", false},
        {"localhost", "127.0.0.1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_allowed_origin(c.origin, c.web_server_ip), c.allowed) << c.origin;
    }
}

TEST(WebGate, SessionTokenComesFromTheHeaderFirstThenTheQuery) {
    struct Case {
        const char* authorization;
        const char* query;
        const char* token;
    };
    const Case cases[] = {
        {"Bearer abc", "", "abc"},
        {"abc", "", "abc"},
        {"bearer abc", "", "bearer abc"},   // only "Bearer " exactly is a prefix
        {"Bearer  abc", "", " abc"},
        {"Bearer ", "q", "q"},              // nothing after the prefix: the query counts
        {"", "q", "q"},
        {"wrong", "right", "wrong"},        // a non-empty header wins even when it is wrong
        {"Beare", "", "Beare"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(session_token_from(c.authorization, c.query), c.token) << c.authorization << " / " << c.query;
    }
}

TEST(WebGate, ProtectedPathsAreMatchedExactly) {
    for (const char* path : {"/logout", "/get_frp_tunnel_list", "/n2n_network", "/api/proxy", "/shop_purchase"}) {
        EXPECT_TRUE(is_protected_path(path)) << path;
    }
    for (const char* path : {"/temp_key_login", "/get_session_token", "/update_status", "/", "/index.html",
                             "/logout/", "/Logout", "/api/proxy/x", "/api"}) {
        EXPECT_FALSE(is_protected_path(path)) << path;
    }
}

TEST(WebGate, OnlyLoopbackPeersCountAsThisMachine) {
    // The peer addresses as the server reports them (numeric).
    for (const char* peer : {"127.0.0.1", "127.255.0.9", "::1", "0:0:0:0:0:0:0:1", "::ffff:127.0.0.1",
                             "::FFFF:127.1.2.3", "::1%1"}) {
        EXPECT_TRUE(is_loopback_peer(peer)) << peer;
    }
    for (const char* peer : {"192.168.1.20", "10.0.0.1", "8.8.8.8", "0.0.0.0", "128.0.0.1", "fe80::1%3",
                             "::ffff:192.168.1.20", "::127.0.0.1", "::", "2001:db8::1", "64:ff9b::7f00:1",
                             "", "localhost", "127.0.0.1 ", "127.0.0.1:5588"}) {
        EXPECT_FALSE(is_loopback_peer(peer)) << peer;
    }
}

// Login CSRF: an image of /temp_key_login?user_temp_key=... on another site's page passed the Host
// check and signed the client into that site's account.
TEST(WebGate, RequestsOfAnotherSitesPageAreForeign) {
    struct Case {
        const char* origin;
        const char* sec_fetch_site;
        bool foreign;
    };
    const Case cases[] = {
        {"", "cross-site", true},                          // an image, frame or script elsewhere
        {"", "same-site", true},                           // another port of the same host name
        {"http://evil.example", "cross-site", true},       // a form post or fetch elsewhere
        {"http://evil.example", "", true},
        {"null", "cross-site", true},                      // a sandboxed frame
        {"http://127.0.0.2:8000", "cross-site", true},
        {"http://localhost:5588", "cross-site", false},    // the console under its other name
        {"http://127.0.0.1:5588", "same-origin", false},   // the console's own page posting
        {"http://localhost:3000", "same-site", false},     // an origin the CORS rule allows
        {"", "same-origin", false},                        // the console's own page
        {"", "none", false},                               // a typed address
        {"", "", false},                                   // a client that is no browser
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_foreign_page_request(c.origin, c.sec_fetch_site, "127.0.0.1"), c.foreign)
            << c.origin << " / " << c.sec_fetch_site;
    }
}
