/*
 * Lets the user order a node for a number of hours or view the nodes already held, using pages of
 * the web backend and one service call. personal_node_menu prints its box before each prompt and
 * returns as soon as a step gives Next::leave. create_node gathers region and hours, shows them
 * for checking and orders on yes. The hours stay text all the way to the service; check_node_hours
 * only judges that text.
 */
#include "console/personal_node_menu.h"

#include <iostream>
#include <mutex>
#include <optional>

#include "console/prompt.h"
#include "core/base/state.h"
#include "core/base/web_backend.h"
#include "core/link/lan_actions.h"

namespace ltu {
namespace {

// Serves two steps of create_node: with users_id alone before the region prompt, and with
// region_id and Closing_time added for the data check.
const char* const region_page = "/service/users/users_ltupro_region.php";

void print_menu_box() {
    std::cout << "\t\t\t\t╭───────────────────ltupro 模式─────────────────╮\n"
              << "\t\t\t\t│\t\x1b[31m 编号\x1b[0m\t\x1b[31m 命令\x1b[0m\t\t\x1b[32m说明\x1b[0m\t\t│\n"
              << "\t\t\t\t│\t\x1b[31m [1]\x1b[0m\t\x1b[31m cjjd\x1b[0m\t\t\x1b[32m创建节点\x1b[0m\t│\n"
              << "\t\t\t\t│\t\x1b[31m [2]\x1b[0m\t\x1b[31m wlwl\x1b[0m\t\t\x1b[32m查看节点\x1b[0m\t│\n"
              << "\t\t\t\t│\t\x1b[31m [3]\x1b[0m\t\x1b[31m exit\x1b[0m\t\t\x1b[32m退出\t\x1b[0m\t│\n"
              << box_bottom() << std::endl;
}


struct UserCopy {
    std::string users_id;
    std::string key;
};

// Both fields are copied under one lock, so they belong to the same moment, and the lock is gone
// before print_prompt takes it.
UserCopy copy_user() {
    std::lock_guard<std::mutex> lock(temp_key_mutex);
    return {user_info.users_id, user_temp_key};
}

enum class Next { menu, leave };

// Asks region and hours, shows the data check and sends the order after a yes.
Next create_node() {
    for (;;) {
        const std::string users_id = copy_user().users_id;
        if (!show_page(region_page, {{"users_id", users_id}})) {
            print_failure_box("地区列表");
            return Next::leave;
        }
        print_prompt("请输入地区ID");
        std::optional<std::string> region = console_read_line();
        if (!region || !accept_typed_text(*region)) return Next::leave;
        std::optional<std::string> hours;
        // A refusal repeats this question only; the region already typed is kept.
        for (;;) {
            print_prompt("请输入创建时间(1-24小时)");
            hours = console_read_line();
            if (!hours) return Next::leave;
            const std::string refusal = check_node_hours(*hours);
            if (refusal.empty()) break;
            std::cout << refusal << std::endl;
        }
        // A missing check page does not end the order, unlike a missing region list: the box is
        // built from the typed values instead.
        if (!show_page(region_page, {{"users_id", users_id}, {"region_id", *region}, {"Closing_time", *hours}})) {
            std::cout << box_top("数据核实") << '\n'
                      << "\t\t\t\t│地区：" << *region << "\t\t\t\t│\n"
                      << "\t\t\t\t│关闭时间：" << *hours << " 小时\t│\n"
                      << box_bottom() << '\n'
                      << std::endl;
        }
        print_prompt("\x1b[31m输入yes确定no取消 exit【退出创建节点】\x1b[0m");
        std::optional<std::string> answer = console_read_line();
        if (!answer) return Next::leave;
        // Lowers ASCII letters only, so "YES" and "Exit" count while bytes of multi-byte
        // characters stay as they are.
        for (char& c : *answer) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (*answer == "yes") {
            (void)api_ltupro_mode("Create_a_node", *region, *hours);
            return Next::menu;
        }
        // Any other answer starts over with the region list.
        if (*answer == "exit") return Next::leave;
    }
}

Next list_nodes() {
    if (!show_page("/service/users/users_ltupro.php", {{"users_key", copy_user().key}})) {
        print_failure_box("节点列表");
        return Next::leave;
    }
    return Next::menu;
}

}  // namespace

std::string check_node_hours(const std::string& hours) {
    if (hours.empty()) return "错误：输入不能为空！";
    // Must come before the digit loop, as it bounds the number that the loop builds up.
    if (hours.size() > 16) return "错误：输入长度不能超过16位！";
    long long value = 0;
    for (char c : hours) {
        if (c < '0' || c > '9') return "错误：请输入数字！";
        value = value * 10 + (c - '0');  // at most 16 digits: no overflow
    }
    // "25" builds 2, then 25, and is refused; "007" builds 7 and passes, and create_node sends it
    // as typed.
    if (value < 1 || value > 24) return "错误：请输入1~24之间的数字！";
    return {};
}

void personal_node_menu() {
    for (;;) {
        print_menu_box();
        print_prompt("请输入命令或编号");
        std::optional<std::string> item = console_read_line();
        if (!item) return;
        Next next = Next::menu;
        if (*item == "cjjd" || *item == "1") next = create_node();
        else if (*item == "wlwl" || *item == "2") next = list_nodes();
        else if (*item == "exit" || *item == "3") next = Next::leave;
        if (next == Next::leave) return;
    }
}

}  // namespace ltu
