// /domains_dns_operation: manages the DNS records of the user's domains through the service. The
// route checks that each mode has its parameters, calls the DNS action and answers its reply as
// JSON written again in its own form.
#include <exception>
#include <iostream>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/base/result_json.h"
#include "core/link/dns_actions.h"
#include "webconsole/route_json.h"
#include "webconsole/web_http.h"

namespace ltu {
namespace {

// {"code":CODE,"data":null,"msg":MSG} with status 400: a request that lacks what its mode needs.
void refuse(httplib::Response& res, int code, const std::string& msg) {
    set_json_reply(res, 400, json_text({{"code", code}, {"data", nullptr}, {"msg", msg}}));
}

// The first of `names` that the request lacks (absent or empty), or nullptr.
template <size_t N>
const char* first_missing(const httplib::Request& req, const char* const (&names)[N]) {
    for (const char* name : names) {
        if (req.get_param_value(name).empty()) return name;
    }
    return nullptr;
}

bool any_given(const httplib::Request& req, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (!req.get_param_value(name).empty()) return true;
    }
    return false;
}

bool is_known_mode(const std::string& mode) {
    for (const char* known : {"create_update", "delete", "get_records", "get_domains", "modify"}) {
        if (mode == known) return true;
    }
    return false;
}

// Checks the request against its mode; false once a refusal has been answered.
bool check_mode_parameters(const httplib::Request& req, httplib::Response& res, const std::string& mode) {
    static const char* const create_update_needs[] = {"domain", "sub_domain", "record_type", "record_line", "value"};
    static const char* const delete_needs[] = {"domain", "sub_domain", "record_type", "record_line"};
    static const char* const modify_needs[] = {"domain", "sub_domain", "record_type"};
    if (mode == "create_update") {
        if (const char* missing = first_missing(req, create_update_needs)) {
            refuse(res, -110, std::string("创建/更新DNS记录缺少必要参数：") + missing);
            return false;
        }
    } else if (mode == "delete") {
        if (const char* missing = first_missing(req, delete_needs)) {
            refuse(res, -120, std::string("删除DNS记录缺少必要参数：") + missing);
            return false;
        }
    } else if (mode == "modify") {
        if (first_missing(req, modify_needs)) {
            refuse(res, -140, "修改DNS记录缺少必要参数");
            return false;
        }
        if (!any_given(req, {"old_record_line", "old_value"})) {
            refuse(res, -141, "至少需要提供一个定位参数（old_record_line 或 old_value）");
            return false;
        }
        if (!any_given(req, {"new_value", "new_record_line", "ttl", "weight", "remark"})) {
            refuse(res, -142, "至少需要提供一个修改参数");
            return false;
        }
        std::cout << "[HTTP/DNS] 操作详情: " << req.get_param_value("sub_domain") << "."
                  << req.get_param_value("domain") << " [" << req.get_param_value("record_type") << "]"
                  << std::endl;
    }
    return true;
}

// The action's parameters from the request. In modify the record is located by old_record_line
// and old_value, each falling back to record_line and value; the other modes take no new values.
DnsOperation operation_from(const httplib::Request& req, const std::string& mode) {
    auto param = [&req](const char* name) { return req.get_param_value(name); };
    auto either = [&param](const char* preferred, const char* fallback) {
        std::string text = param(preferred);
        return text.empty() ? param(fallback) : text;
    };
    const bool modify = mode == "modify";
    return DnsOperation{
        .mode = mode,
        .domain = param("domain"),
        .sub_domain = param("sub_domain"),
        .record_type = param("record_type"),
        .record_line = modify ? either("old_record_line", "record_line") : param("record_line"),
        .value = modify ? either("old_value", "value") : param("value"),
        .ttl = param("ttl"),
        .weight = param("weight"),
        .remark = param("remark"),
        .new_value = modify ? param("new_value") : std::string(),
        .new_record_line = modify ? param("new_record_line") : std::string(),
        .key = param("user_temp_key"),
    };
}

// The action's reply as this route answers it: a JSON reply written again compactly (members in
// byte order), anything else as the "data" of a success. Throws when a JSON reply has no number
// or boolean "code".
std::string answer_from(const std::string& reply) {
    nlohmann::json parsed;
    std::string error;
    if (!parse_route_json(reply, std::numeric_limits<std::size_t>::max(), parsed, error)) {
        return json_text({{"code", 0}, {"data", reply}, {"msg", "操作完成"}});
    }
    if (!parsed.is_object()) throw std::runtime_error("回复不是JSON对象");
    auto code = parsed.find("code");
    if (code == parsed.end()) throw std::runtime_error("回复缺少code");
    if (!code->is_number() && !code->is_boolean()) throw std::runtime_error("回复的code不是数字");
    return json_text(parsed);
}

}  // namespace

void route_domains_dns_operation(const httplib::Request& req, httplib::Response& res) {
    const std::string mode = req.get_param_value("mode");
    if (mode.empty()) {
        refuse(res, -101, "缺少必要参数：mode");
        return;
    }
    if (!is_known_mode(mode)) {
        refuse(res, -102, "无效的mode参数，支持的mode包括：create_update、delete、get_records、get_domains、modify");
        return;
    }
    if (!check_mode_parameters(req, res, mode)) return;
    try {
        set_json_reply(res, 200, answer_from(api_domains_dns_operation(operation_from(req, mode))));
    } catch (const std::exception& e) {
        set_json_reply(res, 500, json_text({{"code", -1},
                                            {"data", nullptr},
                                            {"msg", std::string("服务器处理请求失败：") + e.what()}}));
    }
}

}  // namespace ltu
