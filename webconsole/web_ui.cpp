#include "webconsole/web_ui.h"

#include <condition_variable>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/config.h"
#include "core/base/result_json.h"
#include "core/base/state.h"
#include "core/base/text.h"
#include "core/base/win32.h"
#include "core/update_check.h"
#include "webconsole/bounded_server.h"
#include "webconsole/web_http.h"
#include "webconsole/web_session.h"

#include <shellapi.h>

namespace ltu {

const char* const web_root_dir = "./web/";
std::atomic<bool> open_browser_on_start{true};
std::atomic<bool> web_console_kept_for_window{false};
std::mutex web_api_mutex;
std::mutex web_log_mutex;

namespace {

// Every route of the console, registered in this order, GET only. httplib takes each path as a
// regular expression matched against the whole request path: keep them free of metacharacters.
// The paths that need a session are listed in web_gate.cpp (is_protected_path), which gates them
// whether or not a row exists here. The third column names every query parameter that the
// handler stores or sends on (to the service, the web backend, a child program or a file name):
// a value that is not UTF-8 is refused before the handler runs.
const NonTextRefusal parameter_error{-2, false};  // /create_frp_tunnel's code for a bad parameter
const NonTextRefusal dns_refusal{-1, true};       // the DNS route's replies always carry "data"
const WebRoute web_routes[] = {
    {"/temp_key_login", route_temp_key_login, {{"user_temp_key"}}, {}},
    {"/get_session_token", route_get_session_token, {}, {}},
    {"/update_status", route_update_status, {}, {}},
    {"/logout", route_logout, {}, {}},
    {"/start_frp_tunnel", route_start_frp_tunnel, {{"tunnel_name"}}, {}},
    {"/stop_frp_tunnel", route_stop_frp_tunnel, {{"tunnel_name"}}, {}},
    {"/create_frp_tunnel", route_create_frp_tunnel,
     {{"tunnel_name", "local_ip", "local_port", "node_ip", "use_agreement", "return_port"}}, parameter_error},
    {"/delete_frp_tunnel", route_delete_frp_tunnel, {{"tunnel_name"}}, {}},
    {"/easytier_network", route_easytier_network,
     {{"mode", "network_name", "pass", "broadcastip", "minecraft_port", "subcommand"}}, {}},
    {"/modify_frp_tunnel", route_modify_frp_tunnel, {{"tunnel_name", "mode", "data"}}, {}},
    {"/create_a_node", route_create_a_node, {{"node_mode", "region", "time"}}, {}},
    {"/minecraft_online_room", route_minecraft_online_room, {{"operation", "room_data"}}, {}},
    {"/update_ltu", route_update_ltu, {{"mode"}}, {}},
    {"/update_web", route_update_web, {{"version", "mode"}}, {}},
    {"/shop_purchase", route_shop_purchase, {{"product_id"}}, {}},
    {"/users_sign_in", route_users_sign_in, {}, {}},
    {"/get_frp_tunnel_list", route_get_frp_tunnel_list, {}, {}},
    {"/get_users_all_data", route_get_users_all_data, {}, {}},
    {"/check_admin", route_check_admin, {}, {}},
    {"/domains_dns_operation", route_domains_dns_operation,
     {{"mode", "domain", "sub_domain", "record_type", "record_line", "value", "ttl", "weight", "remark",
       "new_value", "new_record_line", "old_value", "old_record_line", "user_temp_key"}},
     dns_refusal},
    {"/api/proxy", route_api_proxy, {{}, true}, {}},
};

// Runs a route's handler once every value it stores or passes on has been found to be text.
void run_route(const WebRoute& route, const httplib::Request& req, httplib::Response& res) {
    if (const std::optional<std::string> name = first_non_text_param(req.params, route.text_params)) {
        nlohmann::json reply = {{"code", route.refusal.code}, {"msg", non_text_param_message(*name)}};
        if (route.refusal.null_data) reply["data"] = nullptr;
        set_json_reply(res, 400, json_text(reply));
        return;
    }
    route.handler(req, res);
}

std::string dashes(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "─";
    return out;
}

void print_banner() {
    std::string group;
    {
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        group = user_info.user_group;
    }
    const std::string port = std::to_string(web_port);
    const std::string indent = "\t\t\t\t\t";
    std::cout << (group == "default" ? "\x1b[32m" : "\x1b[33m")
              << indent << "╭" << dashes(20) << "web 信息" << dashes(19) << "╮" << std::endl
              << indent << "│ 注意：需要复制功能 请右键鼠标选择标记" << "\t\t│" << std::endl
              << indent << "│ 访问IP地址: http://" << web_listen_address() << ":" << port << "\t\t│" << std::endl
              << indent << "│ 访问地址: http://localhost:" << port << "\t\t│" << std::endl
              << indent << "│ 静态目录: " << web_root_dir << "\t\t\t\t│" << std::endl
              << indent << "│ 最大线程: " << web_worker_threads << "\t\t\t\t\t│" << std::endl
              << indent << "╰" << dashes(47) << "╯" << std::endl
              << "\x1b[0m" << std::endl;
}

// The process's one server. The first caller of ltu_web_ui builds and runs it; every later caller
// waits for its end and shares its result, so the port is bound once whoever asks first.
struct ServerRun {
    std::mutex mutex;
    std::condition_variable ended_signal;
    bool started = false;
    bool ended = false;
    bool bind_failed = false;
    int result = 0;
};
ServerRun server_run;

void open_browser() {
    const std::string url = "http://localhost:" + std::to_string(web_port);
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", utf8_to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) std::cerr << "【提示】请手动访问: " << url << std::endl;
}

// Builds the server and runs it on the calling thread: 1 when web\ cannot be mounted or the
// address cannot be bound (then `bind_failed` tells which), 0 when listening ends.
int run_web_console(bool& bind_failed) {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    load_web_session();

    BoundedServer server;
    if (!server.set_mount_point("/", web_root_dir)) {
        // The page files come with the web console package: fetch it, wait until the updater has
        // put them in place, and try once more.
        (void)install_missing_web_files();
        if (!server.set_mount_point("/", web_root_dir)) {
            std::cerr << "【错误】静态文件目录设置失败: " << web_root_dir << std::endl;
            return 1;
        }
    }
    server.set_pre_routing_handler(web_pre_routing);
    server.set_post_routing_handler(web_post_routing);
    server.set_logger(web_logger);
    for (const WebRoute& route : web_routes) {
        server.Get(route.path, [&route](const httplib::Request& req, httplib::Response& res) { run_route(route, req, res); });
    }
    server.new_task_queue = [] { return new httplib::ThreadPool(web_worker_threads); };

    print_banner();
    if (open_browser_on_start) open_browser();

    // Binding includes listen(); a failure of either is the taken-port case.
    if (!server.bind_to_port(web_listen_address(), web_port)) {
        std::cerr << "【错误】端口 " << web_port << " 已被占用！" << std::endl;
        bind_failed = true;
        return 1;
    }
    server.listen_after_bind();
    return 0;
}

}  // namespace

bool is_web_route(std::string_view path) {
    for (const WebRoute& route : web_routes) {
        if (path == route.path) return true;
    }
    return false;
}

int ltu_web_ui() {
    std::unique_lock<std::mutex> lock(server_run.mutex);
    // A server that ended is tried again on request (the console's "web" after the port was
    // freed), but not in place of the window's.
    if (server_run.ended && !web_console_kept_for_window) {
        server_run.started = server_run.ended = server_run.bind_failed = false;
        server_run.result = 0;
    }
    if (server_run.started) {
        lock.unlock();
        // A later request for the console (the console command "web" again) still shows it.
        if (open_browser_on_start) open_browser();
        lock.lock();
        server_run.ended_signal.wait(lock, [] { return server_run.ended; });
        return server_run.result;
    }
    server_run.started = true;
    lock.unlock();

    bool bind_failed = false;
    const int result = run_web_console(bind_failed);

    lock.lock();
    server_run.ended = true;
    server_run.bind_failed = bind_failed;
    server_run.result = result;
    server_run.ended_signal.notify_all();
    return result;
}

bool web_console_bind_failed() {
    std::lock_guard<std::mutex> lock(server_run.mutex);
    return server_run.bind_failed;
}

}  // namespace ltu
