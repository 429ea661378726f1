// Routes of the web session and of the update state, which the page reads before anyone signs in.
#include <nlohmann/json.hpp>

#include "core/base/config.h"
#include "core/base/result_json.h"
#include "core/base/state.h"
#include "webconsole/web_gate.h"
#include "webconsole/web_http.h"
#include "webconsole/web_session.h"

namespace ltu {
namespace {

std::string token_reply(const std::string& token) {
    return json_text({{"code", 0}, {"session_token", token}});
}

const char* phase_name(int state) {
    switch (state) {
        case 1: return "download";
        case 2: return "install";
        default: return "idle";
    }
}

}  // namespace

void route_get_session_token(const httplib::Request& req, httplib::Response& res) {
    // The token is the key to the whole client. When the console listens on a LAN address, only
    // a page on this machine gets it without a key; other machines sign in with /temp_key_login.
    if (!is_loopback_peer(req.remote_addr)) {
        set_json_reply(res, 200, result_json(-1, "未登录"));
        return;
    }
    std::string users_uid;
    {
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        users_uid = user_info.users_uid;
    }
    std::lock_guard<std::mutex> lock(web_session_mutex);
    if (!web_session_token.empty()) {
        const std::int64_t now = session_now();
        if (web_session_expires_at > 0 && now > web_session_expires_at) {
            clear_web_session();
        } else {
            web_session_expires_at = now + web_session_lifetime;
            set_json_reply(res, 200, token_reply(web_session_token));
            return;
        }
    }
    // A saved login key means this client is signed in: the page may have a session without
    // typing the key again. Only whether lib\key can be read matters here.
    if (file_readable("lib\\key")) {
        set_json_reply(res, 200, token_reply(start_web_session(users_uid)));
    } else {
        set_json_reply(res, 200, result_json(-1, "未登录"));
    }
}

void route_update_status(const httplib::Request&, httplib::Response& res) {
    const int state = update_state.load();
    std::string version, log;
    {
        std::lock_guard<std::mutex> lock(update_info_mutex);
        version = latest_version;
    }
    {
        std::lock_guard<std::mutex> lock(update_info_mutex);
        log = latest_update_log;
    }
    set_json_reply(res, 200, json_text({{"client_version", client_version},
                                   {"code", 0},
                                   {"phase", phase_name(state)},
                                   {"update_log", log},
                                   {"updating", state != 0},
                                   {"version", version}}));
}

void route_logout(const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(web_session_mutex);
    clear_web_session();
    set_json_reply(res, 200, result_json(0, "已退出登录"));
}

}  // namespace ltu
