#include "webconsole/web_gate.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "core/base/win32.h"
#include "webconsole/web_ui.h"

namespace ltu {
namespace {

bool iequals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Dotted decimal, four parts of 1 to 3 digits, each at most 255.
bool is_ipv4_literal(std::string_view s) {
    int parts = 0;
    size_t i = 0;
    while (true) {
        size_t start = i;
        int value = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3) value = value * 10 + (s[i++] - '0');
        if (i == start || value > 255) return false;
        ++parts;
        if (i == s.size()) return parts == 4;
        if (s[i] != '.' || parts == 4) return false;
        ++i;
    }
}

// "[...]" holding only hex digits, colons and dots, with at least one colon: a name cannot
// hold those characters, so this is an IPv6 literal whatever its exact form.
bool is_ipv6_literal(std::string_view s) {
    if (s.size() < 4 || s.front() != '[' || s.back() != ']') return false;
    std::string_view inner = s.substr(1, s.size() - 2);
    if (inner.find(':') == std::string_view::npos) return false;
    return std::all_of(inner.begin(), inner.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
    });
}

// An IPv6 address as it appears in a Host header.
std::string host_form(std::string_view address) {
    std::string out;
    const bool bracket = address.find(':') != std::string_view::npos && address.front() != '[';
    if (bracket) out += '[';
    out += address;
    if (bracket) out += ']';
    return out;
}

}  // namespace

bool is_protected_path(std::string_view path) {
    static std::once_flag once;
    static std::set<std::string, std::less<>> paths;
    std::call_once(once, [] {
        paths = {"/start_frp_tunnel", "/stop_frp_tunnel", "/create_frp_tunnel", "/delete_frp_tunnel",
                 "/easytier_network", "/modify_frp_tunnel", "/create_a_node", "/minecraft_online_room",
                 "/update_ltu", "/update_web", "/shop_purchase", "/users_sign_in", "/get_frp_tunnel_list",
                 "/get_users_all_data", "/check_admin", "/domains_dns_operation", "/api/proxy",
                 "/n2n_network", "/logout"};
    });
    return paths.find(path) != paths.end();
}

bool is_safe_request_path(std::string_view path) {
    if (path.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

bool is_allowed_host(std::string_view host_header, std::string_view listen_address) {
    std::string port_suffix(1, ':');
    port_suffix += std::to_string(web_port);
    if (host_header.size() <= port_suffix.size() || !host_header.ends_with(port_suffix)) return false;
    std::string_view host = host_header.substr(0, host_header.size() - port_suffix.size());

    if (iequals(host, "localhost") || host == "127.0.0.1") return true;
    if (!listen_address.empty() && iequals(host, host_form(listen_address))) return true;
    const bool any_address = listen_address == "0.0.0.0" || listen_address == "::" || listen_address == "[::]";
    return any_address && (is_ipv4_literal(host) || is_ipv6_literal(host));
}

bool is_allowed_origin(std::string_view origin, std::string_view web_server_ip) {
    if (origin.empty()) return true;
    size_t scheme_end = origin.find("://");
    if (scheme_end == std::string_view::npos) return false;
    std::string_view rest = origin.substr(scheme_end + 3);
    std::string_view host = rest.substr(0, std::min(rest.find_first_of(":/"), rest.size()));
    return iequals(host, "localhost") || iequals(host, "127.0.0.1") ||
           (!web_server_ip.empty() && iequals(host, web_server_ip));
}

bool is_loopback_peer(std::string_view peer_address) {
    const std::string address(peer_address.substr(0, peer_address.find('%')));
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return reinterpret_cast<const unsigned char*>(&v4)[0] == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char v4_mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    const unsigned char* bytes = v6.s6_addr;
    return std::equal(bytes, bytes + 16, loopback) || (std::equal(bytes, bytes + 12, v4_mapped) && bytes[12] == 127);
}

bool is_foreign_page_request(std::string_view origin, std::string_view sec_fetch_site,
                             std::string_view web_server_ip) {
    if (!origin.empty()) return !is_allowed_origin(origin, web_server_ip);
    return sec_fetch_site == "cross-site" || sec_fetch_site == "same-site";
}

std::string session_token_from(std::string_view authorization, std::string_view query_token) {
    std::string_view token = authorization;
    if (token.size() >= 7 && token.starts_with("Bearer ")) token.remove_prefix(7);
    return std::string(token.empty() ? query_token : token);
}

}  // namespace ltu
