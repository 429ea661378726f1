// /api/proxy: the page fetches addresses of the service's web backend through the client.
#include "webconsole/proxy_address.h"

#include "core/base/result_json.h"
#include "core/base/state.h"
#include "core/base/text.h"
#include "core/base/web_backend.h"
#include "webconsole/web_http.h"
#include "webconsole/web_ui.h"

namespace ltu {

bool is_allowed_proxy_address(std::string_view address, std::string_view base) {
    if (address.size() <= base.size() || !address.starts_with(base) || address[base.size()] != '/') return false;
    for (char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

std::string proxied_address(const std::string& address,
                            const std::vector<std::pair<std::string, std::string>>& params) {
    std::string query;
    for (const auto& [name, value] : params) {
        if (!query.empty()) query += '&';
        query += url_encode(name) + "=" + url_encode(value);
    }
    if (query.empty()) return address;
    return address + (address.find('?') != std::string::npos ? "&" : "?") + query;
}

void route_api_proxy(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(web_api_mutex);
    if (!req.has_param("url")) {
        set_json_reply(res, 400, result_json(-1, "缺少URL参数"));
        return;
    }
    const std::string address = req.get_param_value("url");
    if (!is_allowed_proxy_address(address, base_url)) {
        set_json_reply(res, 403, result_json(-1, "代理地址不被允许"));
        return;
    }
    // httplib keeps the parameters in a multimap: byte order of names, equal names as they came.
    // The session token is the web console's own and never leaves the machine.
    std::vector<std::pair<std::string, std::string>> forwarded;
    for (const auto& [name, value] : req.params) {
        if (name != "url" && name != "session_token") forwarded.emplace_back(name, value);
    }
    const std::string output = backend_get(address_get_command(proxied_address(address, forwarded)));
    set_json_reply(res, 200, output.empty() ? result_json(-1, "代理请求失败") : output);
}

}  // namespace ltu
