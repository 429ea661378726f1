/*
 * Tries the saved key first; when that does not log in, signing in is left to the web console or
 * to a text menu that repeats until a login, the end of input or an exit. A login attempt holds
 * temp_key_mutex until the answer is there, and the answer's "code" is judged after the release.
 * login_flow returns 0 on each of its paths, so its result does not tell whether anyone is logged
 * in.
 */
#include "core/login_flow.h"

#include <iostream>
#include <mutex>
#include <optional>

#include "console/prompt.h"
#include "core/base/pacing.h"
#include "core/base/process_end.h"
#include "core/base/state.h"
#include "core/link/login.h"
#include "core/link/service_link.h"
#include "core/link/service_wire.h"
#include "core/startup.h"
#include "core/update_check.h"
#include "webconsole/web_ui.h"

namespace ltu {

namespace {

// A banner of "#" and blanks, 16 lines of 119 characters: the service's name in block letters.
void print_banner() {
    // Five letters of seven rows, five cells each; the loops below count on these sizes.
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
        // Five letters of 10 characters and four gaps of 4 make 66, so 25 blanks go left and 26
        // right. With the two edge characters the line is 119 wide, like the border.
        size_t left = (117 - art.size()) / 2;
        std::cout << "#" << std::string(left, ' ') << art << std::string(117 - left - art.size(), ' ') << "#\n";
    }
    for (int i = 0; i < 4; ++i) std::cout << empty << '\n';
    std::cout << border << "\n\n" << std::endl;
}

// The numbers and words shown here must match the comparisons in console_login_menu.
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

// The menu goes on after refused and ends after the other two.
enum class TypedLogin { logged_in, refused, no_input };

// Asks for a key and logs in with it. Only the code "0" is a login; "1" ends the client as the
// service asks, every other answer (also a lost connection) is shown as a refusal.
TypedLogin login_with_typed_key() {
    print_prompt_as("登入系统", "请输入临时密钥");
    std::optional<std::string> key = console_read_line();
    if (!key) return TypedLogin::no_input;
    // A key that fails this check is neither saved nor sent, and the menu is shown again.
    if (!check_key_text(*key)) return TypedLogin::refused;
    std::string answer;
    {
        // One hold covers saving and logging in, so no other holder of the mutex can change the
        // key in between. It ends before the 5 s pause below, which would otherwise keep other
        // threads waiting.
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        save_key_file(*key);
        answer = api_temp_login();
    }
    std::string code = get_reply_field(answer, "code");
    if (code == "0") return TypedLogin::logged_in;
    std::cout << "登入失败" << std::endl;
    if (code == "1") {
        // Closed before the pause, so the connection does not stay open during it. This takes
        // api_socket_mutex, which must not be held here.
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
    // Results up to 32 are errors, as with ShellExecute, so a positive number such as 31 is still
    // a failure.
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
        // Without this return, a console whose input has ended would make the loop spin forever.
        if (!line) return;
        // Starts as refused so that the choices that are no login, and unknown input, lead back to
        // the menu.
        TypedLogin login = TypedLogin::refused;
        if (*line == "qq" || *line == "1") {
            // The key prompt follows whether or not the browser opened.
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

int login_flow() {
    {
        // A unique_lock, because it must be released before ltu_web_ui, which can block for long.
        // When no key is loaded, the end of this block releases it; login_with_typed_key locks the
        // same non-recursive mutex later and would deadlock otherwise.
        std::unique_lock<std::mutex> lock(temp_key_mutex);
        if (load_key_file(user_temp_key)) {
            std::string answer = api_temp_login();
            lock.unlock();
            if (get_reply_field(answer, "code") == "0") {
                // In console mode a valid saved key skips both the banner and the menu.
                if (ui != "cmd") ltu_web_ui();
                return 0;
            }
            std::cout << "临时密钥无效，请重新登录。" << std::endl;
        }
    }
    // Outside console mode the user signs in through the web console. In the window's mode its
    // server already runs (the window thread started it): this call then waits on that one.
    if (ui != "cmd") {
        ltu_web_ui();
        return 0;
    }
    // Reached just in console mode without an accepted key. It also returns when input ends,
    // without a login.
    console_login_menu();
    return 0;
}

}  // namespace ltu
