// GET /easytier_network: the page's one route for LAN networks. Its "mode" picks one of 17
// operations: the service's network actions, the network daemons, the Minecraft LAN
// announcements and the queries of a running daemon through EasyTier's command-line client.
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/base/json_limits.h"
#include "core/base/result_json.h"
#include "core/base/state.h"
#include "core/link/lan_actions.h"
#include "tunnels/easytier_cli.h"
#include "tunnels/lan_broadcast.h"
#include "tunnels/network_process.h"
#include "webconsole/web_http.h"
#include "webconsole/web_ui.h"

namespace ltu {
namespace {

using json = nlohmann::json;

void reply(httplib::Response& res, const json& body, int status = 200) { set_json_reply(res, status, json_text(body)); }
void reply(httplib::Response& res, int code, const std::string& msg, int status = 200) {
    set_json_reply(res, status, result_json(code, msg));
}

// Parses the client's output; false with the parser's description when it is not JSON.
bool parse_cli_output(const std::string& output, json& parsed, std::string& error) {
    // The command-line client's JSON is outside input: deeper nesting is refused unparsed.
    if (json_nesting_depth(output) > outside_json_max_depth) {
        error = "nesting deeper than " + std::to_string(outside_json_max_depth);
        return false;
    }
    try {
        parsed = json::parse(output);
        return true;
    } catch (const json::exception& e) {
        error = e.what();
        return false;
    }
}

struct CliQuery {
    const char* subcommand;
    const char* success;
    const char* failure;
    const char* parse_failure;
};

void run_query(httplib::Response& res, const CliQuery& query) {
    const std::string output = run_easytier_cli(query.subcommand, "json");
    if (output.empty()) return reply(res, -1, query.failure, 500);
    json parsed;
    std::string error;
    if (!parse_cli_output(output, parsed, error)) {
        return reply(res, {{"code", -1}, {"msg", query.parse_failure + error}, {"raw_data", output}}, 500);
    }
    reply(res, {{"code", 0}, {"data", parsed}, {"msg", query.success}});
}

void query_general(const httplib::Request& req, httplib::Response& res) {
    const std::string subcommand = query_param(req, "subcommand");
    if (subcommand.empty()) return reply(res, -1, "缺少子命令参数", 400);
    const std::string output = run_easytier_cli(subcommand, "json");
    if (output.empty()) return reply(res, -1, "执行查询命令失败: " + subcommand, 500);
    json parsed;
    std::string error;
    if (!parse_cli_output(output, parsed, error)) {
        return reply(res,
                     {{"code", -1},
                      {"data", {{"command", subcommand}, {"raw_result", output}}},
                      {"msg", "解析查询结果失败: " + error}},
                     500);
    }
    reply(res, {{"code", 0}, {"data", {{"command", subcommand}, {"result", parsed}}}, {"msg", "查询成功"}});
}

void create_network(const httplib::Request& req, httplib::Response& res) {
    set_json_reply(res, 200, api_lan_model("Create_a_network", query_param(req, "network_name"), query_param(req, "pass")));
}

void join_network(const httplib::Request& req, httplib::Response& res) {
    const std::string name = query_param(req, "network_name");
    const std::string answer = api_lan_model("Join_the_network", name, query_param(req, "pass"));
    // A reply that is not JSON ends the handler; the server answers it as a failed request.
    const json parsed = json::parse(answer);
    auto code = parsed.is_object() ? parsed.find("code") : parsed.end();
    if (code != parsed.end() && code->is_number() && *code == 0) {
        set_json_reply(res, 200, start_network_result(name));
    } else {
        set_json_reply(res, 200, answer);
    }
}

void delete_network(const httplib::Request& req, httplib::Response& res) {
    std::string users_id;
    {
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        users_id = user_info.users_id;
    }
    set_json_reply(res, 200, api_lan_model("Delete_network", query_param(req, "network_name"), users_id));
}

void start_announcement(const httplib::Request& req, httplib::Response& res) {
    const std::string name = query_param(req, "network_name");
    const std::string address = query_param(req, "broadcastip");
    if (name.empty()) return reply(res, -1, "网络名不能为空");
    if (address.empty()) return reply(res, -1, "广播地址不能为空");
    int port = 0;
    try {
        port = std::stoi(query_param(req, "minecraft_port"));
    } catch (const std::logic_error&) {
        return reply(res, -1, "端口号必须是整数");
    }
    if (port < 1 || port > 65535) return reply(res, -1, "无效的端口号，端口范围应为1-65535");
    if (!is_dotted_ipv4(address)) return reply(res, -1, "无效的广播地址格式");
    if (!start_broadcast(name, port, address)) return reply(res, -1, "启动广播失败，可能是网络名已被使用");
    reply(res, {{"code", 0},
                {"data",
                 {{"broadcast_address", address},
                  {"broadcast_port", lan_announcement_port},
                  {"minecraft_port", port},
                  {"network_name", name},
                  {"status", "running"}}},
                {"msg", "Minecraft端口广播已启动"}});
}

void stop_announcement(const httplib::Request& req, httplib::Response& res) {
    const std::string name = query_param(req, "network_name");
    if (name.empty()) return reply(res, -1, "网络名不能为空");
    if (!stop_broadcast(name)) return reply(res, -1, "停止广播失败，未找到对应的广播线程");
    reply(res, {{"code", 0}, {"data", {{"network_name", name}, {"status", "stopped"}}}, {"msg", "Minecraft端口广播已停止"}});
}

void stop_all_announcements(const httplib::Request&, httplib::Response& res) {
    stop_all_broadcasts();
    reply(res, {{"code", 0}, {"data", {{"status", "all_stopped"}}}, {"msg", "所有Minecraft端口广播已停止"}});
}

void announcement_status(const httplib::Request&, httplib::Response& res) {
    json data = json::object();
    for (const auto& [name, record] : list_broadcasts()) {
        data[name] = {{"client_port", std::stoi(record.at("client_port"))},
                      {"network_name", record.at("network_name")},
                      {"status", record.at("status")}};
    }
    reply(res, {{"code", 0}, {"data", data}, {"msg", "获取广播状态成功"}});
}

void exit_network(const httplib::Request& req, httplib::Response& res) {
    if (stop_network(query_param(req, "network_name"))) return reply(res, 0, "退出网络成功");
    reply(res, -1, "退出网络失败，网络未运行");
}

void stop_networks(const httplib::Request&, httplib::Response& res) {
    if (stop_all_networks()) return reply(res, 0, "已停止所有网络");
    reply(res, -1, "没有运行的网络");
}

void network_status_of(const httplib::Request& req, httplib::Response& res) {
    set_json_reply(res, 200, get_network_status(query_param(req, "network_name")));
}

void running_network_list(const httplib::Request&, httplib::Response& res) {
    const std::vector<std::string> names = list_networks();
    reply(res, {{"code", 0}, {"data", {{"count", names.size()}, {"networks", names}}}, {"msg", "获取网络列表成功"}});
}

template <const CliQuery& query>
void cli_query(const httplib::Request&, httplib::Response& res) {
    run_query(res, query);
}

constexpr CliQuery kPeers{"peer", "查询对等节点信息成功", "查询对等节点信息失败", "解析对等节点信息失败: "};
constexpr CliQuery kRoutes{"route", "查询路由信息成功", "查询路由信息失败", "解析路由信息失败: "};
constexpr CliQuery kNode{"node", "查询节点状态成功", "查询节点状态失败", "解析节点状态失败: "};
constexpr CliQuery kStats{"stats", "查询统计信息成功", "查询统计信息失败", "解析统计信息失败: "};
constexpr CliQuery kConnectors{"connector", "查询连接器信息成功", "查询连接器信息失败", "解析连接器信息失败: "};

struct NetworkMode {
    const char* name;
    WebRouteHandler handler;
};

const NetworkMode network_modes[] = {
    {"Create_a_network", create_network},
    {"Join_the_network", join_network},
    {"Delete_network", delete_network},
    {"mc_network_Broadcasting", start_announcement},
    {"mc_network_Broadcasting_stop", stop_announcement},
    {"mc_network_Broadcasting_stop_all", stop_all_announcements},
    {"mc_network_Broadcasting_status", announcement_status},
    {"exit_network", exit_network},
    {"stop_all_networks", stop_networks},
    {"get_network_status", network_status_of},
    {"list_networks", running_network_list},
    {"query_peers", cli_query<kPeers>},
    {"query_routes", cli_query<kRoutes>},
    {"query_node_status", cli_query<kNode>},
    {"query_stats", cli_query<kStats>},
    {"query_connectors", cli_query<kConnectors>},
    {"query_general", query_general},
};

}  // namespace

void route_easytier_network(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(web_api_mutex);
    const std::string mode = query_param(req, "mode");
    if (mode.empty()) return reply(res, -1, "缺少必要参数", 400);
    for (const NetworkMode& row : network_modes) {
        if (mode == row.name) return row.handler(req, res);
    }
    reply(res, -1, "不支持的操作模式", 400);
}

}  // namespace ltu
