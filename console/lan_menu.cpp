/*
 * Runs an interactive menu in which a user with administrator rights orders a new network, joins
 * an existing one, looks at the list or stops what is running. lan_menu reads a choice and calls a
 * step function, whose Next result decides whether the box is printed again or the menu ends.
 * Creating and joining follow the same path: collect the values, show them back, ask for
 * confirmation, then let order_network ask the service and start the local daemon on code 0. The
 * user's id and key are copied under temp_key_mutex, which is released before the next prompt or
 * page.
 */
#include "console/lan_menu.h"

#include <iostream>
#include <mutex>
#include <optional>

#include "console/prompt.h"
#include "core/base/child_process.h"
#include "core/base/state.h"
#include "core/link/lan_actions.h"
#include "core/link/service_wire.h"
#include "core/update_check.h"
#include "tunnels/network_process.h"

namespace ltu {
namespace {

const char* const confirm_question = "\x1b[31m输入yes确定no取消 exit【退出加入网络】\x1b[0m";

// The numbers and words shown here must match the comparisons in lan_menu; nothing else ties the
// two together.
void print_menu_box() {
    std::cout << box_top("lan 命令") << '\n'
              << "\t\t\t\t│\t\x1b[31m 编号\x1b[0m\t\x1b[31m 命令\x1b[0m\t\t\x1b[32m说明\x1b[0m\t\t│\n"
              << "\t\t\t\t│\t\x1b[31m [1]\x1b[0m\t\x1b[31m cjwl\x1b[0m\t\t\x1b[32m创建网络\x1b[0m\t│\n"
              << "\t\t\t\t│\t\x1b[31m [2]\x1b[0m\t\x1b[31m wlwl\x1b[0m\t\t\x1b[32m查看网络\x1b[0m\t│\n"
              << "\t\t\t\t│\t\x1b[31m [3]\x1b[0m\t\x1b[31m jrwl\x1b[0m\t\t\x1b[32m加入网络\x1b[0m\t│\n"
              << "\t\t\t\t│\t\x1b[31m [4]\x1b[0m\t\x1b[31m tcwl\x1b[0m\t\t\x1b[32m退出网络\x1b[0m\t│\n"
              << "\t\t\t\t│\t\x1b[31m [5]\x1b[0m\t\x1b[31m exit\x1b[0m\t\t\x1b[32m退出lan\t\x1b[0m\t│\n"
              << box_bottom() << std::endl;
}


// Returning a copy ends the lock here. A caller still holding temp_key_mutex would block itself at
// print_prompt, which takes the same mutex.
std::string copy_users_id() {
    std::lock_guard<std::mutex> lock(temp_key_mutex);
    return user_info.users_id;
}

// What a step of the menu leads to: the menu again, or out of the menu.
enum class Next { menu, leave };

// Asks a password until one of 1 to 16 bytes comes; empty when input ended.
std::optional<std::string> ask_password(const char* question) {
    for (;;) {
        print_prompt(question);
        std::optional<std::string> password = console_read_line();
        if (!password) return std::nullopt;
        if (!is_valid_network_password(*password)) {
            std::cout << "注意：密码不可以为空或长度超过16位" << std::endl;
        } else if (accept_typed_text(*password)) {
            // Reached with well-formed UTF-8 only; otherwise accept_typed_text has printed its
            // refusal and the question comes again.
            return password;
        }
    }
}

// With again the caller's loop starts over and every value is typed anew; nothing has been sent by
// then.
enum class Answer { yes, leave, again };

Answer confirm() {
    print_prompt(confirm_question);
    std::optional<std::string> answer = console_read_line();
    // Ended input counts as leaving, so no order goes out without a typed yes. The comparison is
    // exact: "YES" gives again.
    if (!answer || *answer == "exit") return Answer::leave;
    return *answer == "yes" ? Answer::yes : Answer::again;
}

// Sends the order and starts the network's daemon when the service agrees.
void order_network(const char* mode, const std::string& value, const std::string& password,
                   const std::string& network) {
    // What value carries depends on mode: the node when creating, the network name when joining.
    const std::string reply = api_lan_model(mode, value, password);
    if (get_reply_field(reply, "code") == "0") {
        std::string start_reply;
        start_network(network, start_reply);  // its monitor tells how the start went
    }
}

Next create_network() {
    for (;;) {
        const std::string users_id = copy_users_id();
        if (!show_page("/service/users/users_lan_node.php", {{"users_id", users_id}})) {
            print_failure_box("节点列表");
            return Next::leave;
        }
        print_prompt("请输入节点IP");
        std::optional<std::string> node = console_read_line();
        // Text that is not valid UTF-8 leaves the whole menu here, whereas a refused password is
        // asked for again.
        if (!node || !accept_typed_text(*node)) return Next::leave;
        std::optional<std::string> password = ask_password("请输入网络密码");
        if (!password) return Next::leave;
        std::cout << box_top("数据核实") << '\n'
                  << "\t\t\t\t│节点：" << *node << "\t\t\t\t│\n"
                  << "\t\t\t\t│网络名：" << users_id << "\t│\n"
                  << "\t\t\t\t│网络密码：" << *password << "\t\t\t\t\t│\n"
                  << box_bottom() << std::endl;
        Answer answer = confirm();
        if (answer == Answer::leave) return Next::leave;
        if (answer == Answer::yes) {
            // A created network bears the user's id as its name. The id is read afresh, so the
            // start uses the one current after the prompts.
            order_network("Create_a_network", *node, *password, copy_users_id());
            return Next::menu;
        }
    }
}

Next join_network() {
    for (;;) {
        print_prompt("\x1b[31m请输入需要加入的网络名\x1b[0m");
        std::optional<std::string> network = console_read_line();
        if (!network || !accept_typed_text(*network)) return Next::leave;
        std::optional<std::string> password = ask_password("\x1b[31m请输入网络密码\x1b[0m");
        if (!password) return Next::leave;
        std::cout << box_top("数据核实") << '\n'
                  << "\t\t\t\t│网络名：" << *network << "\t│\n"
                  << "\t\t\t\t│网络密码：" << *password << "\t\t\t\t\t│\n"
                  << box_bottom() << std::endl;
        Answer answer = confirm();
        if (answer == Answer::leave) return Next::leave;
        if (answer == Answer::yes) {
            // The typed name goes in twice: as the value for the service and as the network to
            // start.
            order_network("Join_the_network", *network, *password, *network);
            return Next::menu;
        }
    }
}

Next show_network_list() {
    std::string key;
    {
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        key = user_temp_key;
    }
    // show_page also gives false for an empty page, so an empty answer shows the failure box and
    // ends the menu.
    if (!show_page("/service/users/users_lan_wlwl.php", {{"users_key", key}})) {
        print_failure_box("网络列表");
        return Next::leave;
    }
    return Next::menu;
}

}  // namespace

bool is_valid_network_password(const std::string& password) {
    // size() counts bytes: five Chinese characters take 15 in UTF-8 and pass, six take 18 and are
    // refused.
    return !password.empty() && password.size() <= 16;
}

void lan_menu() {
    if (!is_admin()) {
        std::cout << "\x1b[31m注意：lan 模式需要管理员权限\x1b[0m\n"
                  << "\x1b[31m请右键以管理员身份运行本程序！\x1b[0m\n"
                  << "\x1b[31m已自动退出lan模式！\x1b[0m" << std::endl;
        return;
    }
    (void)update_easytier("update");
    print_menu_box();
    for (;;) {
        print_prompt("请输入命令或编号");
        std::optional<std::string> item = console_read_line();
        if (!item) return;  // networks keep running
        // Unknown input and tcwl keep this value, so both lead back to the box.
        Next next = Next::menu;
        if (*item == "cjwl" || *item == "1") {
            next = create_network();
        } else if (*item == "wlwl" || *item == "2") {
            next = show_network_list();
        } else if (*item == "jrwl" || *item == "3") {
            next = join_network();
        } else if (*item == "tcwl" || *item == "4") {
            (void)stop_all_networks();
        } else if (*item == "exit" || *item == "5") {
            (void)stop_all_networks();
            // This way out stops the networks first; a step's Next::leave ends the menu without
            // stopping them.
            return;
        }
        if (next == Next::leave) return;
        print_menu_box();
    }
}

}  // namespace ltu
