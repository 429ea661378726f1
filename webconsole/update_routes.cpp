// /update_ltu and /update_web: the client's and the page files' update checks; /shop_purchase;
// /check_admin, which tells the page whether the client runs with administrator rights.
#include <nlohmann/json.hpp>

#include "core/base/child_process.h"
#include "core/base/result_json.h"
#include "core/link/account_actions.h"
#include "core/update_check.h"
#include "webconsole/web_http.h"
#include "webconsole/web_ui.h"

namespace ltu {
namespace {

const char* const missing_parameter_text = "缺少必要参数";

// A parameter counts as missing when it is absent or empty; a repeated one gives its first value.
bool read_param(const httplib::Request& req, const char* name, std::string& value) {
    value = query_param(req, name);
    return !value.empty();
}

}  // namespace

void route_update_ltu(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(web_api_mutex);
    std::string mode;
    if (!read_param(req, "mode", mode)) {
        set_json_reply(res, 200, result_json(-1, missing_parameter_text));
        return;
    }
    // An install ends the client inside this call: the request then gets no answer.
    set_json_reply(res, 200, update_client(mode));
}

void route_update_web(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(web_api_mutex);
    std::string version, mode;
    if (!read_param(req, "version", version) || !read_param(req, "mode", mode)) {
        set_json_reply(res, 200, result_json(-1, missing_parameter_text));
        return;
    }
    set_json_reply(res, 200, update_web_files(version, mode));
}

void route_shop_purchase(const httplib::Request& req, httplib::Response& res) {
    // No web console lock: the action is serialised with the others by api_socket_mutex alone.
    std::string product_id;
    if (!read_param(req, "product_id", product_id)) {
        set_json_reply(res, 400, result_json(-1, missing_parameter_text));
        return;
    }
    set_json_reply(res, 200, api_shop_purchase(product_id));
}

void route_check_admin(const httplib::Request&, httplib::Response& res) {
    const bool admin = is_admin();
    set_json_reply(res, 200,
                   json_text({{"code", 0},
                              {"data",
                               {{"is_admin", admin},
                                {"recommendation", admin ? "当前已具备管理员权限" : "建议以管理员权限运行此程序"},
                                {"requires_admin", true}}},
                              {"msg", "检查管理员权限成功"}}));
}

}  // namespace ltu
