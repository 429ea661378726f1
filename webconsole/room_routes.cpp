// /minecraft_online_room: the page names a room operation and describes the room as JSON; both go
// to the service's room action as they are, and its reply comes back unchanged.
#include <exception>

#include <nlohmann/json.hpp>

#include "core/base/result_json.h"
#include "core/link/account_actions.h"
#include "webconsole/route_json.h"
#include "webconsole/web_http.h"
#include "webconsole/web_ui.h"

namespace ltu {
namespace {

// The largest room description accepted from the page.
constexpr std::size_t room_data_limit = 64 * 1024;

// {"code":CODE,"error":ERROR,"msg":MSG}
std::string failure_reply(int code, const std::string& error, const char* msg) {
    return json_text({{"code", code}, {"error", error}, {"msg", msg}});
}

}  // namespace

void route_minecraft_online_room(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(web_api_mutex);
    const std::string operation = req.get_param_value("operation");
    const std::string room_data = req.get_param_value("room_data");
    if (operation.empty() || room_data.empty()) {
        set_json_reply(res, 400, result_json(-1, "缺少必要参数: operation 或 room_data"));
        return;
    }
    try {
        nlohmann::json room;
        std::string error;
        if (!parse_route_json(room_data, room_data_limit, room, error)) {
            set_json_reply(res, 400, failure_reply(-2, error, "room_data参数不是有效的JSON格式"));
            return;
        }
        const nlohmann::json request = {{"operation", operation}, {"room_data", std::move(room)}};
        set_json_reply(res, 200, api_minecraft_online_room(request));
    } catch (const std::exception& e) {
        set_json_reply(res, 500, failure_reply(-3, e.what(), "服务器内部错误"));
    }
}

}  // namespace ltu
