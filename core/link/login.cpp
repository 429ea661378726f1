#include "core/link/login.h"

#include <fstream>
#include <iostream>
#include <mutex>

#include "console/prompt.h"
#include "core/base/pacing.h"
#include "core/link/service_link.h"
#include "core/link/service_wire.h"
#include "core/startup.h"
#include "core/base/state.h"
#include "webconsole/web_ui.h"
#include "core/base/text.h"
#include "core/update_check.h"

namespace ltu {

const std::string key_not_utf8_text = "临时密钥含有无效字符，请检查后重新输入。";

namespace {

const char* const key_file = "lib\\key";
const wchar_t* const key_file_w = L"lib\\key";

// The 13 profile fields by their JSON names.
struct ProfileField {
    const char* name;
    std::string UserInfo::*field;
};

const ProfileField profile_fields[] = {
    {"users_id", &UserInfo::users_id},
    {"users_uid", &UserInfo::users_uid},
    {"user_group", &UserInfo::user_group},
    {"users_email", &UserInfo::users_email},
    {"user_group_name", &UserInfo::user_group_name},
    {"user_money", &UserInfo::user_money},
    {"users_name", &UserInfo::users_name},
    {"users_opening_time", &UserInfo::users_opening_time},
    {"users_end_time", &UserInfo::users_end_time},
    {"node_ip", &UserInfo::node_ip},
    {"node_port", &UserInfo::node_port},
    {"return_port", &UserInfo::return_port},
    {"node_speed", &UserInfo::node_speed},
};

// A banner of "#" and blanks, 16 lines of 119 characters: the service's name in block letters.
void print_banner() {
    static const char* const letters[5][7] = {
        {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},
        {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},
        {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"},
        {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},
        {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},
    };
    const std::string border(119, '#');
    const std::string empty = "#" + std::string(117, ' ') + "#";
    std::cout << border << '\n';
    for (int i = 0; i < 3; ++i) std::cout << empty << '\n';
    for (int row = 0; row < 7; ++row) {
        std::string art;
        for (int l = 0; l < 5; ++l) {
            if (l > 0) art += "    ";
            for (const char* p = letters[l][row]; *p; ++p) art += (*p == '#') ? "##" : "  ";
        }
        size_t left = (117 - art.size()) / 2;
        std::cout << "#" << std::string(left, ' ') << art << std::string(117 - left - art.size(), ' ') << "#\n";
    }
    for (int i = 0; i < 4; ++i) std::cout << empty << '\n';
    std::cout << border << "\n\n" << std::endl;
}

void print_login_menu() {
    std::cout << "\t\t\t\t╭─────────────────欢迎使用岚途────────────────╮\n"
                 "\t\t\t\t│\t\x1b[31m 编号\x1b[0m\t\x1b[31m 命令\x1b[0m\t\t\x1b[32m说明\x1b[0m\t\t│\n"
                 "\t\t\t\t│\t\x1b[31m [1]\x1b[0m\t\x1b[31m qq\x1b[0m\t\t\x1b[32mQQ登录\x1b[0m\t\t│\n"
                 "\t\t\t\t│\t\x1b[31m [2]\x1b[0m\t\x1b[31m key\x1b[0m\t\t\x1b[32m密钥登录\x1b[0m\t│\n"
                 "\t\t\t\t│\t\x1b[31m [3]\x1b[0m\t\x1b[31m jc\x1b[0m\t\t\x1b[32m查看教程\x1b[0m\t│\n"
                 "\t\t\t\t│\t\x1b[31m [4]\x1b[0m\t\x1b[31m update\x1b[0m\t\t\x1b[32m更新程序\x1b[0m\t│\n"
                 "\t\t\t\t│\t\x1b[31m [5]\x1b[0m\t\x1b[31m exit\x1b[0m\t\t\x1b[32m退出登录\x1b[0m\t│\n"
                 "\t\t\t\t╰───────────────────────────────────────────────╯"
              << std::endl;
}

enum class TypedLogin { logged_in, refused, no_input };

// Asks for a key and logs in with it. Only the code "0" is a login; "1" ends the client as the
// service asks, every other answer (also a lost connection) is shown as a refusal.
TypedLogin login_with_typed_key() {
    print_prompt_as("登入系统", "请输入临时密钥");
    std::optional<std::string> key = console_read_line();
    if (!key) return TypedLogin::no_input;
    if (!check_key_text(*key)) return TypedLogin::refused;
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        save_key_file(*key);
        answer = api_temp_login();
    }
    std::string code = get_reply_field(answer, "code");
    if (code == "0") return TypedLogin::logged_in;
    std::cout << "登入失败" << std::endl;
    if (code == "1") {
        end_api_link();
        pause_for(std::chrono::seconds(5));
        end_process(0);
    }
    std::string msg = get_reply_field(answer, "msg");
    if (!msg.empty()) std::cout << "\x1b[31m" << msg << "\x1b[0m" << std::endl;
    return TypedLogin::refused;
}

void open_tutorial() {
    const std::string address = base_url + "/service/update/jc.php";
    std::intptr_t result = open_in_browser(address);
    if (result <= 32) {
        std::cerr << "打开网址失败，请尝试手动访问，错误代码: " << result << std::endl;
        std::cout << "网站地址：" << address << std::endl;
    } else {
        std::cout << "已打开使用教程" << std::endl;
    }
}

void console_login_menu() {
    print_banner();
    for (;;) {
        print_login_menu();
        show_startup_notice();
        print_prompt_as("登入系统", "请输入命令或编号");
        std::optional<std::string> line = console_read_line();
        if (!line) return;
        TypedLogin login = TypedLogin::refused;
        if (*line == "qq" || *line == "1") {
            open_in_browser(base_url + "/login/");
            login = login_with_typed_key();
        } else if (*line == "key" || *line == "2") {
            login = login_with_typed_key();
        } else if (*line == "jc" || *line == "3") {
            open_tutorial();
        } else if (*line == "update" || *line == "4") {
            update_client("update");
        } else if (*line == "exit" || *line == "5") {
            end_api_link();
            end_process(0);
        } else {
            std::cout << "无效选择" << std::endl;
        }
        if (login != TypedLogin::refused) return;
    }
}

}  // namespace

bool check_key_text(const std::string& key) {
    if (is_valid_utf8(key)) return true;
    std::cout << "\x1b[31m" << key_not_utf8_text << "\x1b[0m" << std::endl;
    return false;
}

void save_key_file(const std::string& key) {
    if (!check_key_text(key)) return;
    if (std::ifstream(key_file, std::ios::binary).is_open()) DeleteFileW(key_file_w);
    std::ofstream out(key_file, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        std::cerr << "无法打开文件进行写入: " << key_file << std::endl;
        return;
    }
    out << key;
    out.close();
    SetFileAttributesW(key_file_w, FILE_ATTRIBUTE_HIDDEN);
}

bool load_key_file(std::string& key) {
    std::ifstream in(key_file, std::ios::binary);
    if (!in.is_open()) return false;
    std::string line;
    std::getline(in, line);
    key = line;
    return true;
}

void delete_key_file() {
    DeleteFileW(key_file_w);
}

bool store_user_info(const std::string& data) {
    if (data.empty()) {
        std::cerr << "错误: 服务器响应为空" << std::endl;
        return false;
    }
    for (const ProfileField& f : profile_fields) {
        std::string value = get_reply_field(data, f.name);
        if (!value.empty()) user_info.*f.field = value;
    }
    return true;
}

bool store_ping_user_info(const std::string& answer) {
    std::lock_guard<std::mutex> lock(temp_key_mutex);
    size_t start = 0;
    for (size_t end; (end = answer.find('&', start)) != std::string::npos; start = end + 1) {
        std::string_view segment(answer.data() + start, end - start);
        for (const ProfileField& f : profile_fields) {
            std::string_view name = f.name;
            if (name == "users_id" || name == "users_uid") continue;
            if (segment.size() > name.size() && segment.substr(0, name.size()) == name && segment[name.size()] == ':') {
                user_info.*f.field = std::string(segment.substr(name.size() + 1));
            }
        }
    }
    return true;
}

std::string api_temp_login() {
    if (!load_key_file(user_temp_key)) {
        std::cout << "临时密钥加载失败，请重新登录。" << std::endl;
        end_api_link();
        return reply_key_load_failed;
    }
    if (!check_key_text(user_temp_key)) {
        user_temp_key.clear();
        return nlohmann::json{{"code", -1}, {"msg", key_not_utf8_text}}.dump();
    }
    const std::string request = ApiRequest("temp_login", user_temp_key).text();
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(api_socket_mutex);
        if (api_socket == INVALID_SOCKET) return reply_disconnected;
        // A late reply to an action that stopped waiting must not be taken for the login's.
        drain_socket(api_socket);
        send_text(api_socket, request);
        char buffer[3072] = {};
        int got = recv_once(api_socket, buffer, 3071, link_reply_limit_ms);
        if (got <= 0) return reply_disconnected;
        answer = hex_decode(std::string_view(buffer, static_cast<size_t>(got)));
    }
    std::string code = get_reply_field(answer, "code");
    if (code == "-2") {
        delete_key_file();
        return answer;
    }
    if (code == "0") {
        if (!store_user_info(get_reply_field(answer, "data"))) {
            std::cout << "登录信息不完整，登录失败。" << std::endl;
            std::cout << "准备更新客户端" << std::endl;
            update_client("update");
            pause_for(std::chrono::seconds(5));
            end_process(0);
        }
        save_key_file(user_temp_key);
    }
    return answer;
}

int login_flow() {
    {
        std::unique_lock<std::mutex> lock(temp_key_mutex);
        if (load_key_file(user_temp_key)) {
            std::string answer = api_temp_login();
            lock.unlock();
            if (get_reply_field(answer, "code") == "0") {
                if (ui != "cmd") ltu_web_ui();
                return 0;
            }
            std::cout << "临时密钥无效，请重新登录。" << std::endl;
        }
    }
    // Outside console mode the user signs in through the web console.
    if (ui != "cmd") {
        ltu_web_ui();
        return 0;
    }
    console_login_menu();
    return 0;
}

}  // namespace ltu
