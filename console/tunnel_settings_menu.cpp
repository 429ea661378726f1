/*
 * Changes one tunnel's settings, through an interactive menu or by a single item that the caller
 * names. Both ways meet in run_item, which picks the change function; those that ask for a new
 * value check it, store it with set_setting and then send it to the service with the tunnel's
 * name. full_menu first has the user name a tunnel and looks it up at the service, while the
 * direct way takes current_tunnel_name. End of input at a question leaves without a change.
 */
#include "console/tunnel_settings_menu.h"

#include <iostream>
#include <mutex>
#include <optional>
#include <vector>

#include "console/prompt.h"
#include "core/base/state.h"
#include "core/base/web_backend.h"
#include "core/link/tunnel_actions.h"
#include "tunnels/tunnel_process.h"

namespace ltu {
namespace {

const char* const tunnel_page = "/service/users/users_tunnel.php";

struct Protocol {
    const char* word;
    const char* description;
};

// change_protocol prints and matches from this one table, so a new row is both offered and
// accepted.
const Protocol protocols[] = {
    {"tcp", "TCP: 提供纯粹的 TCP 端口映射，使服务端能够根据不同的端口将请求路由到不同的内网服务。"},
    {"udp", "UDP: 提供纯粹的 UDP 端口映射，与 TCP 代理类似，但用于 UDP 流量。"},
    {"http", "HTTP: 专为 HTTP 应用设计，支持修改 Host Header 和增加鉴权等额外功能。"},
    {"https", "HTTPS: 类似于 HTTP 代理，但专门用于处理 HTTPS 流量。"},
    {"stcp", "STCP: 提供安全的 TCP 内网代理，要求在被访问者和访问者的机器上都部署 frpc，不需要在服务端暴露端口。"},
    {"sudp", "SUDP: 提供安全的 UDP 内网代理，与 STCP 类似，需要在被访问者和访问者的机器上都部署 frpc，不需要在服务端暴露端口。"},
    {"xtcp", "XTCP: 点对点内网穿透代理，与 STCP 类似，但流量不需要经过服务器中转。"},
    {"tcpmux", "TCPMUX: 支持服务端 TCP 端口的多路复用，允许通过同一端口访问不同的内网服务。"},
};

void print_menu_box() {
    std::cout << box_top("修改命令") << '\n'
              << "\t\t\t\t│\t\x1b[31m 编号\x1b[0m\t\x1b[31m 命令\x1b[0m\t\t\x1b[32m说明\x1b[0m\t\t│\n"
              << "\t\t\t\t│\t\x1b[31m [1]\x1b[0m\t\x1b[31m port\x1b[0m\t\t\x1b[32m修改穿透端口\x1b[0m\t│\n"
              << "\t\t\t\t│\t\x1b[31m [2]\x1b[0m\t\x1b[31m type\x1b[0m\t\t\x1b[32m修改通信协议\x1b[0m\t│\n"
              << "\t\t\t\t│\t\x1b[31m [3]\x1b[0m\t\x1b[31m localip\x1b[0m\t\x1b[32m修改本地IP\x1b[0m\t│\n"
              << "\t\t\t\t│\t\x1b[31m [4]\x1b[0m\t\x1b[31m node\x1b[0m\t\t\x1b[32m更换服务节点\x1b[0m\t│\n"
              << "\t\t\t\t│\t\x1b[31m [5]\x1b[0m\t\x1b[31m exit\x1b[0m\t\t\x1b[32m退出修改\x1b[0m\t│\n"
              << box_bottom() << std::endl;
}

// Empty text passes, so callers test for it themselves.
bool all_digits(const std::string& text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

void change_port(const std::string& tunnel) {
    print_prompt("请输入端口");
    std::optional<std::string> port = console_read_line();
    if (!port) return;
    if (port->empty() || !all_digits(*port)) {
        // A refused port does not leave the setting as it was: it falls back to 25565, and the
        // service is not called.
        set_setting(local_port, "25565");
        std::cout << "端口号无效，修改失败" << std::endl;
        return;
    }
    set_setting(local_port, *port);
    (void)api_modify_tunnel_information("port", *port, tunnel);
}

void change_protocol(const std::string& tunnel) {
    for (const Protocol& p : protocols) std::cout << p.description << '\n';
    print_prompt("\x1b[31m请输入协议[必须是小写]\x1b[0m");
    std::optional<std::string> word = console_read_line();
    if (!word) return;
    for (const Protocol& p : protocols) {
        // The match is exact: "TCP" finds no row, and then neither the setting nor the service is
        // touched.
        if (*word == p.word) {
            set_setting(agreement, *word);
            (void)api_modify_tunnel_information("agreement", *word, tunnel);
            return;
        }
    }
    std::cout << "\x1b[31m请使用正确的协议，注意：必须是小写\x1b[0m" << std::endl;
}

void change_local_ip(const std::string& tunnel) {
    print_prompt("\x1b[31m请输入本地IP\x1b[0m");
    std::optional<std::string> address = console_read_line();
    if (!address) return;
    if (!is_valid_ipv4(*address)) {
        std::cout << "你输入的不是有效的IP地址" << std::endl;
        return;
    }
    set_setting(local_ip, *address);
    (void)api_modify_tunnel_information("localip", *address, tunnel);
}

void change_node(const std::string& tunnel) {
    std::string node_ip;
    {
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        // Copied so that the lock is free again before the service call.
        node_ip = user_info.node_ip;
    }
    (void)api_modify_frp_tunnel("0", node_ip, tunnel);
}

// Runs the item and gives true, or gives false when the item names no change.
bool run_item(const std::string& item, const std::string& tunnel) {
    if (item == "port" || item == "1") change_port(tunnel);
    else if (item == "type" || item == "2") change_protocol(tunnel);
    else if (item == "localip" || item == "3") change_local_ip(tunnel);
    else if (item == "node" || item == "4") change_node(tunnel);
    else return false;
    // True means that the item was recognised, not that the change succeeded: item "1" with the
    // port "abc" also ends the menu.
    return true;
}

void full_menu() {
    std::string key;
    {
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        key = user_temp_key;
    }
    if (!show_page(tunnel_page, {{"users_key", key}})) {
        print_failure_box("隧道列表");
        return;
    }
    print_prompt("请输入需要修改的隧道名");
    std::optional<std::string> tunnel = console_read_line();
    if (!tunnel || !accept_typed_text(*tunnel)) return;
    // The page that listed the tunnels is asked again for this one name; an empty answer is taken
    // to mean that there is no such tunnel.
    if (https_get(tunnel_page, {{"users_key", key}, {"Tunnel_name", *tunnel}}).empty()) {
        std::cout << box_top("隧道通知") << '\n'
                  << "\t\t\t\t│\x1b[31m\t\t获取失败，隧道不存在\x1b[0m\t\t│\n"
                  << box_bottom() << std::endl;
        return;
    }
    for (;;) {
        print_menu_box();
        print_prompt("请输入命令或编号");
        std::optional<std::string> item = console_read_line();
        if (!item || *item == "exit" || *item == "5") return;
        // Only an unknown item, such as "7", brings the menu up again.
        if (run_item(*item, *tunnel)) return;
    }
}

}  // namespace

void tunnel_settings_menu(const std::string& mode, const std::string& item) {
    if (mode == "1") {
        full_menu();
        return;
    }
    std::string tunnel;
    {
        std::lock_guard<std::mutex> lock(tunnels_mutex);
        tunnel = current_tunnel_name;
    }
    (void)run_item(item, tunnel);
}

bool is_valid_ipv4(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        // For "1.2.3.4." the search ends with four pieces and start at 8, the length of the text,
        // so nothing is added. Empty text adds one empty piece and fails the count below.
        if (dot == std::string::npos) {
            // A dot at the very end adds no empty piece after it.
            if (start < text.size() || pieces.empty()) pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, dot - start));
        // Five pieces can no longer be valid, so a long text is given up early.
        if (pieces.size() > 4) return false;
        start = dot + 1;
    }
    if (pieces.size() != 4) return false;
    for (const std::string& piece : pieces) {
        // The length and digit tests come first so that std::stoi cannot throw; it sees 999 at
        // most.
        if (piece.empty() || piece.size() > 3 || !all_digits(piece)) return false;
        if (std::stoi(piece) > 255) return false;
    }
    return true;
}

}  // namespace ltu
