#include "console/console_loop.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <shellapi.h>

#include "console/lan_menu.h"
#include "console/personal_node_menu.h"
#include "console/prompt.h"
#include "console/service_pages.h"
#include "console/sponsor_payment.h"
#include "console/tunnel_settings_menu.h"
#include "core/base/config.h"
#include "core/base/process_end.h"
#include "core/base/state.h"
#include "core/link/account_actions.h"
#include "core/link/login.h"
#include "core/link/service_link.h"
#include "core/link/service_wire.h"
#include "core/node_latency.h"
#include "core/startup.h"
#include "core/update_check.h"
#include "tunnels/frp_exe.h"
#include "tunnels/tunnel_process.h"
#include "webconsole/web_ui.h"

namespace ltu {
namespace {

enum class Flow { go_on, leave };

// The link is closed from the console's control thread while other threads may still use it: the
// heartbeat can hold the link's lock for a whole exchange, so its end is awaited only briefly.
// The process ends right afterwards either way.
void close_link_for_exit() {
    std::unique_lock<FairMutex> lock(api_socket_mutex, std::defer_lock);
    for (int i = 0; i < 20 && !lock.try_lock(); ++i) Sleep(50);
    close_api_socket();
}

[[noreturn]] void end_on_ctrl_c() {
    std::cout << "捕获到 Ctrl+C，正在清理资源关闭程序..." << std::endl;
    close_link_for_exit();
    // Frp clients and network daemons belong to the kill-on-close job and end with the process.
    end_process(0);
}

// The tunnel name for start and stop; empty when input ended or the name cannot be sent.
std::optional<std::string> ask_tunnel_name() {
    print_prompt("请输入隧道名");
    std::optional<std::string> name = console_read_line();
    if (!name || !accept_typed_text(*name)) return std::nullopt;
    return name;
}

Flow start_command() {
    std::optional<std::string> name = ask_tunnel_name();
    if (!name) return Flow::go_on;
    {
        std::lock_guard<std::mutex> lock(tunnels_mutex);
        current_tunnel_name = *name;
    }
    std::cout << "启动中..." << std::endl;
    if (extract_frp_exe() == 1) {
        std::cout << "启动失败..." << std::endl;
        return Flow::go_on;
    }
    if (setting(autoupdate_node) == "true") auto_update_node(*name);
    if (!check_node_latency()) {
        auto_update_node(*name);
        return Flow::go_on;
    }
    std::string reply;
    {
        std::lock_guard<std::mutex> lock(tunnels_mutex);
        reply = start_tunnel_result(*name);
    }
    std::cout << get_reply_field(reply, "msg") << std::endl;
    return Flow::go_on;
}

Flow stop_command() {
    std::optional<std::string> name = ask_tunnel_name();
    if (!name) return Flow::go_on;
    std::lock_guard<std::mutex> lock(tunnels_mutex);
    current_tunnel_name = *name;
    (void)stop_tunnel(*name);
    return Flow::go_on;
}

Flow toggle_node_update() {
    bool was_on;
    {
        std::lock_guard<std::mutex> lock(settings_mutex);
        was_on = autoupdate_node == "true";
        autoupdate_node = was_on ? "false" : "true";
    }
    save_config_key("autoupdate_node");
    std::cout << (was_on ? "\x1b[31m已关闭自动更新节点\x1b[0m" : "\x1b[32m已开启自动更新节点\x1b[0m") << std::endl;
    return Flow::go_on;
}

// Logs out on the console: the link is closed (the heartbeat connects again), the tunnels stop and
// the saved key goes; the key in memory stays until the program ends.
Flow login_command() {
    {
        std::lock_guard<FairMutex> lock(api_socket_mutex);
        close_api_socket();
    }
    {
        std::lock_guard<std::mutex> lock(tunnels_mutex);
        (void)stop_all_tunnels();
    }
    delete_key_file();
    clear_console();
    show_help();
    return Flow::go_on;
}

// Removes config.ini and starts the client again, which then writes the default settings.
Flow reboot_command() {
    if (std::remove("config.ini") != 0) {
        std::perror("删除配置文件失败");
        return Flow::go_on;
    }
    std::cout << "删除配置文件成功\n" << std::flush;
    // The new client must not find this one's mutex, or it would take itself for a second copy.
    release_single_instance();
    ShellExecuteW(nullptr, L"open", L"岚途客户端.exe", nullptr, nullptr, SW_HIDE);
    end_process(0);
}

Flow web_command() {
    try {
        std::thread([] { (void)ltu_web_ui(); }).detach();
    } catch (const std::system_error& e) {
        std::cerr << "启动网页控制台失败: " << e.what() << std::endl;
    }
    return Flow::go_on;
}

Flow email_command() {
    print_prompt("请输入你的邮箱[QQ邮箱或网易邮箱]");
    std::optional<std::string> address = console_read_line();
    if (address && accept_typed_text(*address)) (void)api_bind_email(*address);
    return Flow::go_on;
}

Flow open_and_report(const std::string& address, const char* done) {
    open_url(address);
    std::cout << done << std::endl;
    return Flow::go_on;
}

struct Command {
    const char* word;
    bool notice;  // show_random_notice before the action
    Flow (*action)();
};

const Command commands[] = {
    {"start", true, start_command},
    {"start2", true, start_command},  // the frp client always runs hidden
    {"type", true, [] { tunnel_settings_menu("0", "type"); return Flow::go_on; }},
    {"gxnode", true, toggle_node_update},
    {"lan", false, [] { lan_menu(); return Flow::go_on; }},
    {"ltupro", true, [] { personal_node_menu(); return Flow::go_on; }},
    {"login", false, login_command},
    {"tunnel", true, [] { tunnel_settings_menu("1", ""); return Flow::go_on; }},
    {"ping", true, [] { (void)check_node_latency(); return Flow::go_on; }},
    {"list", true, [] { show_node_list(); return Flow::go_on; }},
    {"update", false, [] { (void)update_client("inspection"); return Flow::go_on; }},
    {"jc", true, [] { return open_and_report(base_url + "/service/update/jc.php", "已打开使用教程"); }},
    {"stop", true, stop_command},
    {"node", true, [] { tunnel_settings_menu("0", "node"); return Flow::go_on; }},
    {"reboot", false, reboot_command},
    {"port", true, [] { tunnel_settings_menu("0", "port"); return Flow::go_on; }},
    {"config", true, [] { (void)load_config(); show_user_config(); return Flow::go_on; }},
    {"cls", false, [] { clear_console(); return Flow::go_on; }},
    {"email", false, email_command},
    {"wyzz", false, [] { sponsor_payment(); return Flow::go_on; }},
    {"mfzz", false, [] { sponsor_payment(); return Flow::go_on; }},
    {"qq", false, [] {
         show_qq_group();
         show_random_notice();
         return open_and_report(community_group_url, "访问成功");
     }},
    {"dkgw", true, [] { return open_and_report(public_site_url, "访问成功"); }},
    {"zxzz", true, [] { return open_and_report(base_url + "/service/301/mfzz.php", "访问成功"); }},
    {"help", false, [] { show_help(); return Flow::go_on; }},
    {"helpall", false, [] { show_help_all(); return Flow::go_on; }},
    {"exit", false, [] { return Flow::leave; }},
    {"web", false, web_command},
};

const Command* find_command(std::string_view line) {
    for (const Command& command : commands) {
        if (line == command.word) return &command;
    }
    return nullptr;
}

}  // namespace

void close_api_socket() {
    if (close_api_socket_locked()) WSACleanup();
}

BOOL WINAPI console_ctrl_handler(DWORD event) {
    if (event == CTRL_C_EVENT) end_on_ctrl_c();
    if (event == CTRL_CLOSE_EVENT) {
        close_link_for_exit();
        end_process(0);
    }
    return FALSE;
}

void console_signal_handler(int signal_number) {
    if (signal_number == SIGINT) end_on_ctrl_c();
    // The runtime resets a handler once it has run: SIGTERM is ignored again next time too.
    std::signal(SIGTERM, console_signal_handler);
}

int console_loop() {
    SetConsoleCtrlHandler(console_ctrl_handler, TRUE);
    std::signal(SIGINT, console_signal_handler);
    std::signal(SIGTERM, console_signal_handler);
    ensure_child_job();
    std::string line;
    show_help();
    prompt_email_binding();
    for (;;) {
        print_prompt(line);
        std::optional<std::string> read = console_read_line();
        if (!read) return 0;
        line = std::move(*read);
        for (char& c : line) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (line.empty()) continue;
        const Command* command = find_command(line);
        if (command == nullptr) {
            std::cout << "\x1b[31m你输入的" << "'" << line << "'" << "是错误命令 输入help查看命令帮助\x1b[0m" << std::endl;
            continue;
        }
        if (command->notice) show_random_notice();
        if (command->action() == Flow::leave) return 0;
    }
}

}  // namespace ltu
