// /temp_key_login: signs the client in with a key typed into the page and opens a web session.
// Only the account the client already knows may sign in; a refused key leaves the client's state
// exactly as it was.
#include <nlohmann/json.hpp>

#include "core/base/json_limits.h"
#include "core/base/result_json.h"
#include "core/base/state.h"
#include "core/link/login.h"
#include "core/link/service_wire.h"
#include "webconsole/web_http.h"
#include "webconsole/web_session.h"

namespace ltu {
namespace {

// user_temp_key and the 13 profile fields, copied out before a web login and back when it is
// refused. The caller holds temp_key_mutex.
struct UserInfoSnapshot {
    std::string user_temp_key;
    UserInfo info;
};

UserInfoSnapshot snapshot_user_info() { return {user_temp_key, user_info}; }

void restore_user_info(const UserInfoSnapshot& snapshot) {
    user_temp_key = snapshot.user_temp_key;
    user_info = snapshot.info;
}

std::string login_reply(const std::string& service_reply, const std::string& token) {
    nlohmann::json reply = parse_outside_json(service_reply);
    if (reply.is_discarded()) {
        // The service answered in its key:value form.
        reply = {{"code", "0"}, {"msg", "登录成功"}, {"data", service_reply}};
    } else if (!reply.is_object()) {
        reply = nlohmann::json::object();
    }
    reply["session_token"] = token;
    return json_text(reply);
}

}  // namespace

void route_temp_key_login(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> key_lock(temp_key_mutex);
    if (!req.has_param("user_temp_key")) {
        set_json_reply(res, 400, result_json(-1, "缺少密钥参数"));
        return;
    }
    // A key that is not UTF-8 never gets here: the route table refuses it (web_ui.cpp).
    const std::string key = req.get_param_value("user_temp_key");
    const UserInfoSnapshot snapshot = snapshot_user_info();
    // What is put back after a refusal is the file itself, not the key in memory: the page may
    // sign in before start-up has read lib\key (the window serves it from its first second), and
    // the key in memory is then still empty while the file holds the user's key.
    const KeyFileCopy saved_key = copy_key_file();

    save_key_file(key);
    const std::string reply = api_temp_login();
    const std::string code = get_reply_field(reply, "code");
    if (code != "0") {
        restore_key_file(saved_key);
        user_temp_key = snapshot.user_temp_key;
        const std::string msg = get_reply_field(reply, "msg");
        set_json_reply(res, 200, result_json(-1, msg.empty() ? "登录失败" : msg));
        return;
    }
    if (!snapshot.info.users_uid.empty() && !user_info.users_uid.empty() &&
        snapshot.info.users_uid != user_info.users_uid) {
        restore_user_info(snapshot);
        restore_key_file(saved_key);
        set_json_reply(res, 200, result_json(-1, "该密钥不属于当前客户端绑定的账号，Web 端仅允许本人登录"));
        return;
    }
    std::string token;
    {
        std::lock_guard<std::mutex> session_lock(web_session_mutex);
        token = start_web_session(user_info.users_uid);
    }
    set_json_reply(res, 200, login_reply(reply, token));
}

}  // namespace ltu
