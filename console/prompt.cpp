/*
 * Gives the console menus their shared input and output: prompts, line reading, framed text and
 * pages of the web backend, with built-in text for help and the e-mail offer when a page cannot be
 * had. Reads go through console_read_line, which flushes pending output and picks one of two
 * readers depending on whether standard input is a console. Pages go through show_page, whose
 * false result tells a caller to fall back. User data is read under temp_key_mutex, which is
 * released before any prompt or page because print_prompt locks it too.
 */
#include "console/prompt.h"

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <mutex>

#include "core/base/win32.h"

#include <shellapi.h>

#include "core/base/state.h"
#include "core/base/text.h"
#include "core/base/web_backend.h"
#include "core/link/account_actions.h"

namespace ltu {
namespace {

// The piece is a string because the border character "─" takes several bytes in UTF-8. A count of
// zero gives an empty text.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The tab counts are set by hand for each row to line up the right border, so a changed word or
// description may need new counts.
struct HelpRow {
    const char* word;
    const char* description;
    int lead_tabs;
    int trail_tabs;
};

const HelpRow common_rows[] = {
    {"web", "开启图形化", 2, 3},       {"lan", "创建局域网", 2, 3},
    {"port", "修改穿透端口", 2, 3},     {"start", "开始内网穿透", 2, 3},
    {"stop", "停止内网穿透", 2, 3},     {"node", "更换其他节点", 2, 3},
    {"list", "获取更多节点", 2, 3},     {"ltupro", "高速穿透模式[创建个人节点]", 1, 1},
    {"tunnel", "修改隧道配置", 1, 3},   {"config", "查看详细信息", 1, 3},
    {"update", "检查并更新程序", 1, 3}, {"helpall", "查看详细命令详细", 1, 2},
};

const HelpRow all_rows[] = {
    {"login", "重新登入", 2, 3},        {"port", "修改穿透端口", 2, 3},
    {"start", "开始内网穿透[显示启动]", 2, 2}, {"start2", "开始内网穿透[隐藏启动]", 1, 2},
    {"stop", "停止内网穿透", 2, 3},     {"node", "更换其他节点", 2, 3},
    {"list", "获取更多节点", 2, 3},     {"ping", "检测节点延迟", 2, 3},
    {"type", "修改通信协议", 2, 3},     {"email", "绑定电子邮箱[有几率解除限速]", 2, 1},
    {"reboot", "更新配置文件", 1, 3},   {"config", "查看详细信息", 1, 3},
    {"update", "检查并更新程序", 1, 3}, {"gxnode", "开启自动更换节点", 1, 2},
};

void print_help_boxes(const char* title, const HelpRow* rows, size_t count, bool with_dkgw) {
    std::cout << box_top(title) << '\n';
    std::cout << help_row("命令", "命令说明", 2, 3, true) << '\n';
    for (size_t i = 0; i < count; ++i) {
        std::cout << help_row(rows[i].word, rows[i].description, rows[i].lead_tabs, rows[i].trail_tabs) << '\n';
    }
    std::cout << box_bottom() << '\n';
    std::cout << box_top("附属命令") << '\n';
    std::cout << help_row("cls", "清屏", 2, 4) << '\n';
    std::cout << help_row("wyzz", "我要赞助[赞助添加余额]", 2, 2) << '\n';
    if (with_dkgw) std::cout << help_row("dkgw", "打开官网", 2, 3) << '\n';
    std::cout << help_row("exit", "退出程序", 2, 3) << '\n';
    std::cout << help_row("qq", "加入QQ交流群", 2, 3) << '\n';
    std::cout << help_row("jc", "查看最新教程视频", 2, 2) << std::endl;
    // The fetched rows land between the last built-in row and the bottom border; without a page
    // nothing is added.
    show_help_additions();
    std::cout << box_bottom() << std::endl;
}

const char* const hint_page = "/service/Notice/hint.php";

// A console keeps its own encoding; reading it as UTF-16 and converting gives UTF-8 whatever the
// console's input code page does with multi-byte characters.
std::optional<std::string> read_console_line(HANDLE in) {
    std::wstring line;
    wchar_t buffer[512];
    for (;;) {
        DWORD got = 0;
        // One call gives at most 512 UTF-16 units, so a longer line arrives in pieces until one
        // ends in a line feed.
        if (!ReadConsoleW(in, buffer, 512, &got, nullptr) || got == 0) return std::nullopt;
        bool ended = buffer[got - 1] == L'\n';
        // Past the limit the pieces are still read but dropped; otherwise the rest of the line
        // would be taken as the next answer.
        if (line.size() < console_line_limit) line.append(buffer, got);
        if (ended) break;
    }
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    // Ctrl+Z arrives as this character. It ends the input only when alone on its line; next to
    // other text it is ordinary content.
    if (line == L"\x1a") return std::nullopt;
    std::string text = wide_to_utf8(line);
    // The loop counted UTF-16 units, but one unit can become three bytes in UTF-8, so the limit is
    // applied again in bytes.
    if (text.size() > console_line_limit) text.resize(console_line_limit);
    return text;
}

// Redirected input: the bytes as they come, up to the line feed.
std::optional<std::string> read_stream_line() {
    std::streambuf* in = std::cin.rdbuf();
    std::string line;
    for (;;) {
        int c = in->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            // A last line without a line feed is still delivered; end of input is reported only
            // when no byte came before it.
            if (line.empty()) return std::nullopt;
            break;
        }
        if (c == '\n') break;
        if (line.size() < console_line_limit) line.push_back(static_cast<char>(c));
    }
    // With CR LF line ends, "stop\r\n" would otherwise give "stop\r" and match no command.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// A console's end of input (Ctrl+Z, or a console gone) holds for good, as a stream's does: a menu
// that ends on it leaves the console loop to end on it too. Only the console loop's thread reads.
bool console_input_ended = false;

}  // namespace

const std::string box_failure_row = "\t\t\t\t│\x1b[31m\t\t获取失败，请稍后重试\x1b[0m\t\t│";

// The text has no line end, so it is flushed explicitly, and the closing colour reset lets typed
// input appear in the default colour.
void print_prompt_as(std::string_view name, std::string_view context) {
    std::cout << "\x1b[36m┌──(\x1b[31m" << name << "㉿岚途\x1b[36m) - [\x1b[37m" << context << "\x1b[36m]\n"
              << "\x1b[36m└─\x1b[31m$\x1b[0m" << std::flush;
}

void print_prompt(std::string_view context) {
    std::string name;
    {
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        name = user_info.users_name;
    }
    print_prompt_as(name, context);
}

void clear_console() {
    // Text still buffered would otherwise appear on the screen after it was blanked.
    std::cout.flush();
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out, &info)) return;  // not a console: nothing to clear
    // Covers the whole screen buffer, not just the visible window: 120 columns by 9000 rows make
    // 1,080,000 cells.
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    const COORD home{0, 0};
    DWORD written = 0;
    FillConsoleOutputCharacterW(out, L' ', cells, home, &written);
    // Blanks alone would keep the old background colours, so the current attributes are written
    // over the same cells.
    FillConsoleOutputAttribute(out, info.wAttributes, cells, home, &written);
    SetConsoleCursorPosition(out, home);
}

std::optional<std::string> console_read_line() {
    std::cout.flush();
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a file or pipe, which makes it the test for redirected input.
    if (in == nullptr || in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return read_stream_line();
    if (console_input_ended) return std::nullopt;
    std::optional<std::string> line = read_console_line(in);
    if (!line) console_input_ended = true;
    return line;
}

const std::string typed_text_refusal = "\x1b[31m输入含有无效字符，请检查后重新输入。\x1b[0m";

bool accept_typed_text(const std::string& text) {
    if (is_valid_utf8(text)) return true;
    std::cout << typed_text_refusal << std::endl;
    return false;
}

// The 20 and 19 dashes leave 8 columns for the title, as four Chinese characters fill: 20 + 8 + 19
// = 47, the width of box_bottom. Another title width shifts the right corner.
std::string box_top(std::string_view title) {
    return "\t\t\t\t╭" + repeat("─", 20) + std::string(title) + repeat("─", 19) + "╮";
}

std::string box_row(std::string_view content) {
    return "\t\t\t\t│" + std::string(content) + "│";
}

void print_failure_box(std::string_view title) {
    std::cout << box_top(title) << '\n' << box_failure_row << '\n' << box_bottom() << std::endl;
}

std::string box_bottom() {
    return "\t\t\t\t╰" + repeat("─", 47) + "╯";
}

std::string help_row(std::string_view word, std::string_view description, int lead_tabs, int trail_tabs,
                     bool header) {
    return "\t\t\t\t│\x1b[31m " + std::string(word) + "\x1b[0m" + repeat("\t", lead_tabs) + "\x1b[32m" +
           std::string(description) + "\x1b[0m" + (header ? "\x1b[0m" : "") + repeat("\t", trail_tabs) + "│";
}

bool show_page(const std::string& path, const QueryParams& params) {
    std::string page = https_get(path, params);
    // An empty text stands for a failed fetch and for an empty page alike; callers cannot tell
    // them apart.
    if (page.empty()) return false;
    std::cout << page << std::endl;
    return true;
}

void show_help() {
    if (show_page(hint_page, {{"action", "help_list_all_no"}})) return;
    print_help_boxes("常用命令", common_rows, std::size(common_rows), false);
}

void show_help_all() {
    if (show_page(hint_page, {{"action", "help_list_all"}})) return;
    print_help_boxes("全部命令", all_rows, std::size(all_rows), true);
}

void show_help_additions() {
    show_page(hint_page, {{"action", "help_list_add"}});
}

void show_random_notice() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // rand() % 50 gives 0 to 49, so n runs from 1 to 50. The seed is the time in seconds, so calls
    // within one second on a thread pick the same page.
    int n = std::rand() % 50 + 1;
    show_page("/service/Notice/nzdm.php", {{"action", std::to_string(n)}});
}

void prompt_email_binding() {
    {
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        // A login whose answer names no address leaves the starting text in place: that user has
        // none bound. Without a login the starting text says nothing.
        const bool none_bound = user_info.users_email.empty() ||
                                (user_info.users_email == users_email_unknown && !user_temp_key.empty());
        // An empty address leads to the offer; the starting text does so only when a key is
        // present.
        if (!none_bound) return;
    }
    if (!show_page(hint_page, {{"action", "email_binding"}})) {
        std::cout << "\x1b[31m检测到你没有绑定邮箱，绑定邮箱可以有几率解除限速\x1b[0m\n"
                  << "\x1b[31m输入[yes]进行邮箱绑定 输入[no]取消绑定\x1b[0m" << std::endl;
    }
    print_prompt("请输入yes或no");
    std::optional<std::string> answer = console_read_line();
    if (!answer) return;
    // Only the exact word binds; "YES" or an empty line cancels like "no".
    if (*answer == "yes") {
        print_prompt("请输入你的邮箱[QQ邮箱或网易邮箱]");
        std::optional<std::string> address = console_read_line();
        if (!address || !accept_typed_text(*address)) return;
        (void)api_bind_email(*address);
        return;
    }
    std::cout << "\x1b[31m已取消邮箱绑定\x1b[0m" << std::endl;
}

std::intptr_t open_in_browser(const std::string& address) {
    std::wstring wide = utf8_to_wide(address);
    // The returned HINSTANCE is a status number in pointer form, hence the cast to an integer.
    return reinterpret_cast<std::intptr_t>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
}

}  // namespace ltu
