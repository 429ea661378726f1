/*
 * Sends the account requests through run_service_action, each with its own action and members.
 * api_bind_email also hands over a callback that carries on over the same socket after the first
 * reply: it prompts for the code, sends it and reads a second answer.
 */
#include "core/link/account_actions.h"

#include <iostream>

#include "console/prompt.h"
#include "core/base/state.h"
#include "core/link/service_actions.h"
#include "core/link/service_wire.h"

namespace ltu {

std::string api_get_users_all_data() { return run_service_action(actions::get_users_all_data); }

std::string api_users_sign_in() { return run_service_action(actions::users_sign_in); }

std::string api_shop_purchase(const std::string& product_id) {
    return run_service_action(actions::shop_purchase, ActionCall().with("product_id", product_id));
}

std::string api_minecraft_online_room(const nlohmann::json& request) {
    // at() throws when a member is missing, before run_service_action is entered.
    return run_service_action(actions::minecraft_online_room, ActionCall()
                                                                  .with("operation", request.at("operation"))
                                                                  .with("room_data", request.at("room_data")));
}

std::string api_bind_email(const std::string& address) {
    ActionCall call;
    call.members["user_email"] = address;
    call.on_reply = [](const ActionReply& first, const ActionUser& user) -> std::optional<std::string> {
        // Only code "0" leads to the prompt; otherwise the callback supplies no text of its own.
        if (first.code != "0") return std::nullopt;
        // The link's lock stays held while the user types the code.
        print_prompt_as(user.users_name, "请输入验证码");
        std::optional<std::string> code = console_read_line();
        if (!code) return first.text;
        set_recv_timeout(api_socket, 6000);
        send_text(api_socket, *code);
        char buffer[2048];
        int got = recv(api_socket, buffer, 1023, 0);
        // The socket is shared, so the timeout set for this one read is put back to 0 on success
        // and failure alike.
        set_recv_timeout(api_socket, 0);
        // A closed connection and a failed or timed-out read both end here, and the first reply
        // stands as the result.
        if (got <= 0) {
            std::cout << "\x1b[31m" << first.msg << "\x1b[0m" << std::endl;
            return first.text;
        }
        std::string text = hex_decode(std::string(buffer, static_cast<size_t>(got)));
        bool ok = get_reply_field(text, "code") == "0";
        std::cout << (ok ? "\x1b[32m" : "\x1b[31m") << get_reply_field(text, "msg") << "\x1b[0m" << std::endl;
        return text;
    };
    return run_service_action(actions::bind_email, call);
}

}  // namespace ltu
