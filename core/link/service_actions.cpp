/*
 * Runs each service action through one shared routine, steered by a constant row of settings per
 * action. The routine copies the key and user under temp_key_mutex, builds the request, then holds
 * api_socket_mutex from clearing old input through sending and receiving to the caller's on_reply
 * hook. The decoded code decides between a console notice, deleting the key file and a full
 * logout. temp_key_mutex is released before the link is locked, and a logout releases the link
 * before it takes tunnels_mutex; both orders prevent deadlocks with threads that take the locks
 * the other way round.
 */
#include "core/link/service_actions.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

#include "console/prompt.h"
#include "core/base/json_limits.h"
#include "core/base/pacing.h"
#include "core/base/state.h"
#include "core/link/login.h"
#include "core/link/service_link.h"
#include "core/link/service_wire.h"
#include "tunnels/tunnel_process.h"

namespace ltu {

namespace actions {

// Each row names only what differs from the defaults of ActionSpec.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

const ActionSpec get_frp_tunnel_list{
    .name = "get_frp_tunnel_list", .recv_timeout_before = 6000, .recv_timeout_after = 0};
// A receive timeout of 0 means that recv blocks without limit, so the 6 s set before the send does
// not outlive the action.
const ActionSpec get_users_all_data{
    .name = "get_users_all_data", .recv_timeout_before = 6000, .recv_timeout_after = 0};
const ActionSpec users_sign_in{
    .name = "users_Sign_in", .recv_timeout_before = 6000, .recv_timeout_after = 0};

// A failed send and a missing reply give different results: after the first the request did not go
// out whole, while after the second the service may already have carried it out.
const ActionSpec create_frp_tunnel{
    .name = "create_frp_tunnel", .recv_timeout_before = 6000, .recv_timeout_after = 0,
    .send_failure_print = "发送失败，错误代码: ", .send_failure_number = true, .send_failure_to_stderr = true,
    .send_failure_result = &reply_send_failed, .no_reply_result = &reply_timeout_or_disconnected};
const ActionSpec delete_frp_tunnel{
    .name = "delete_frp_tunnel", .recv_timeout_before = 6000, .recv_timeout_after = 0,
    .send_failure_print = "发送失败，错误代码: ", .send_failure_number = true, .send_failure_to_stderr = true,
    .send_failure_result = &reply_send_failed, .no_reply_result = &reply_timeout_or_disconnected};

const ActionSpec modify_frp_tunnel{
    .name = "modify_frp_tunnel", .recv_timeout_before = 8000, .recv_timeout_after = 0,
    .send_failure_print = "发送失败. 错误码: ", .send_failure_number = true,
    .send_failure_result = &reply_send_failed, .notice = ReplyNotice::green_on_zero,
    .on_key_invalid = OnKeyInvalid::logout};
const ActionSpec modify_tunnel_information{
    .name = "modify_tunnel_information", .recv_timeout_before = 6000, .recv_timeout_after = 0,
    .send_failure_print = "\x1b[31m发送失败\x1b[0m", .send_failure_result = &reply_send_failed,
    .notice = ReplyNotice::green_on_zero, .on_key_invalid = OnKeyInvalid::logout};
// Asked for while a tunnel is being started, with tunnels_mutex held by the caller; without
// caller_holds_tunnels a logout would lock that mutex a second time. "0" prints nothing, since the
// configuration itself is the answer.
const ActionSpec get_frp_node_config{
    .name = "get_frp_node_config", .recv_timeout_before = 6000, .recv_timeout_after = 6000,
    .send_failure_print = "[配置获取] 发送失败，错误码: ", .send_failure_number = true,
    .notice = ReplyNotice::green_on_minus3, .on_key_invalid = OnKeyInvalid::logout, .logout_pause = false,
    .caller_holds_tunnels = true};

// The link's lock is held for the whole wait, so other exchanges can be kept back for up to 180 s.
const ActionSpec ltupro_mode{
    .name = "ltupro_mode", .reply_wait_s = 180, .progress = "\x1b[33m节点部署中 预计 1~3分钟\x1b[0m",
    .send_failure_print = "\x1b[31m发送失败\x1b[0m", .send_failure_result = &reply_send_failed,
    .notice = ReplyNotice::yellow_on_zero, .on_key_invalid = OnKeyInvalid::logout};
// The frame stays quiet on "0"; api_lan_model's on_reply does the printing and writes the
// configuration file then.
const ActionSpec lan_model{
    .name = "lan_model", .recv_timeout_before = 6000,
    .send_failure_print = "\x1b[31m发送失败\x1b[0m", .send_failure_result = &reply_send_failed,
    .notice = ReplyNotice::red_unless_zero, .on_key_invalid = OnKeyInvalid::logout};
const ActionSpec shop_purchase{
    .name = "shop_purchase", .progress = "\x1b[33m购买处理中...\x1b[0m",
    .send_failure_print = "\x1b[31m发送失败\x1b[0m", .send_failure_result = &reply_send_failed,
    .notice = ReplyNotice::green_on_zero, .on_key_invalid = OnKeyInvalid::logout};
// With code_as_json_number, a reply without a numeric code and a text msg goes back to the caller
// as it is, with no logout and no key deletion. A failed send prints nothing.
const ActionSpec domains_dns_operation{
    .name = "domains_dns_operation", .recv_timeout_before = 6000, .recv_timeout_after = 6000,
    .no_reply_result = &reply_timeout, .on_key_invalid = OnKeyInvalid::logout, .code_as_json_number = true,
    .logout_pause = false, .logout_prefix = "\x1b[31m[认证失败] "};

// plain_recv_limit replaces recv_hex_reply by a single recv, so reply_wait_s has no effect and the
// 6 s receive timeout is what bounds the wait.
const ActionSpec bind_email{
    .name = "bind_email", .drain = false, .recv_timeout_before = 6000, .recv_timeout_after = 0,
    .plain_recv_limit = 2047, .notice = ReplyNotice::green_on_zero, .on_key_invalid = OnKeyInvalid::nothing};
// The one row that survives a dead link: a failed send reconnects and sends the same text once
// more.
const ActionSpec minecraft_online_room{
    .name = "minecraft_online_room", .drain = false, .recv_timeout_before = 6000, .recv_timeout_after = 0,
    .plain_recv_limit = 3071, .send_failure_print = "发送失败，错误码: ", .send_failure_number = true,
    .resend_after_reconnect = true};

#pragma GCC diagnostic pop

}  // namespace actions

namespace {

void print_coloured(std::string_view colour, const std::string& msg) {
    std::cout << colour << msg << "\x1b[0m" << std::endl;
}

void print_notice(ReplyNotice notice, const ActionReply& reply) {
    // Codes are compared as text, so an empty code counts as a failure and is shown in red where
    // the notice has a failure colour.
    const bool zero = reply.code == "0";
    switch (notice) {
        case ReplyNotice::none: return;
        case ReplyNotice::green_on_zero: print_coloured(zero ? "\x1b[32m" : "\x1b[31m", reply.msg); return;
        case ReplyNotice::yellow_on_zero: print_coloured(zero ? "\x1b[33m" : "\x1b[31m", reply.msg); return;
        case ReplyNotice::green_on_minus3:
            if (reply.code == "-3") print_coloured("\x1b[32m", reply.msg);
            else if (!zero) print_coloured("\x1b[31m", reply.msg);
            return;
        case ReplyNotice::red_unless_zero:
            if (!zero) print_coloured("\x1b[31m", reply.msg);
            return;
    }
}

// The code and msg of a reply whose code counts only as a JSON number; false when the reply is
// not JSON or lacks a numeric "code" or a text "msg".
bool read_numeric_code(ActionReply& reply) {
    nlohmann::json parsed = parse_outside_json(reply.text);
    if (!parsed.is_object()) return false;
    auto code = parsed.find("code");
    auto msg = parsed.find("msg");
    if (code == parsed.end() || msg == parsed.end() || !msg->is_string()) return false;
    // The code becomes text so that later comparisons work alike for all actions: true gives "1",
    // -2 gives "-2", and -2.0 is cut to "-2" as well. A string "-2" is refused. msg was checked
    // earlier, so a refusal leaves code and msg untouched.
    if (code->is_boolean()) reply.code = std::to_string(code->get<bool>() ? 1 : 0);
    else if (code->is_number_integer()) reply.code = std::to_string(code->get<long long>());
    else if (code->is_number_unsigned()) reply.code = std::to_string(code->get<unsigned long long>());
    else if (code->is_number_float()) reply.code = std::to_string(static_cast<long long>(std::trunc(code->get<double>())));
    else return false;
    reply.msg = msg->get<std::string>();
    return true;
}

void report_send_failure(const ActionSpec& action_spec, int error) {
    if (action_spec.send_failure_print.empty()) return;
    std::ostream& out = action_spec.send_failure_to_stderr ? std::cerr : std::cout;
    out << action_spec.send_failure_print;
    if (action_spec.send_failure_number) out << error;
    out << std::endl;
}

std::string receive_reply(const ActionSpec& action_spec) {
    if (action_spec.plain_recv_limit <= 0) return recv_hex_reply(api_socket, action_spec.reply_wait_s);
    std::string buffer(static_cast<size_t>(action_spec.plain_recv_limit), '\0');
    int got = recv(api_socket, buffer.data(), action_spec.plain_recv_limit, 0);
    // Both a closed connection (0) and an error or timeout (negative) become an empty text, which
    // the frame treats as no reply.
    buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return buffer;
}

}  // namespace

void key_invalid_logout(std::unique_lock<FairMutex>& socket_lock, const std::string& msg,
                        const ActionSpec& action_spec) {
    std::cout << action_spec.logout_prefix << msg << "\x1b[0m" << std::endl;
    delete_key_file();
    if (action_spec.logout_pause) pause_for(std::chrono::seconds(5));
    // WSACleanup pairs with the WSAStartup made when the link was opened, so it runs only if a
    // socket was really open here.
    if (close_api_socket_locked()) WSACleanup();
    // Must come before tunnels_mutex is taken: a tunnel start holds that mutex while it waits for
    // the link, and each thread would otherwise wait for the other.
    socket_lock.unlock();
    if (action_spec.caller_holds_tunnels) {
        stop_all_tunnels();
    } else {
        std::lock_guard<std::mutex> tunnels(tunnels_mutex);
        stop_all_tunnels();
    }
    // The link was free while the tunnels stopped, so a key file written in that time is removed
    // too.
    delete_key_file();
    clear_console();
    show_help();
}

std::string run_service_action(const ActionSpec& action_spec, const ActionCall& call) {
    ActionUser user;
    // A key that the caller supplied and that is not the signed-in one: its withdrawal is no
    // reason to sign this client out.
    bool foreign_key = false;
    {
        // Copied in a short block of its own: a login holds temp_key_mutex while it waits for the
        // link, so waiting for the link here with temp_key_mutex held would stall every user of
        // the key. The copy also gives on_reply the user's data without locking.
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        user.key = call.key ? *call.key : user_temp_key;
        // A supplied key equal to the signed-in one is not foreign, so its "-2" still has the
        // usual effect.
        foreign_key = call.key && *call.key != user_temp_key;
        user.users_id = user_info.users_id;
        user.users_name = user_info.users_name;
    }
    ApiRequest request(std::string(action_spec.name), user.key);
    for (const auto& [key, value] : call.members.items()) request.set(key, value);
    const std::optional<std::string> written = request.text();
    if (!written) return reply_request_not_text;
    const std::string& text = *written;

    // A unique_lock, since both the reconnect below and key_invalid_logout have to release it
    // early.
    std::unique_lock<FairMutex> lock(api_socket_mutex);
    if (action_spec.drain) drain_socket(api_socket);
    if (action_spec.recv_timeout_before) set_recv_timeout(api_socket, *action_spec.recv_timeout_before);
    if (send_text(api_socket, text) == SOCKET_ERROR) {
        // The error number is read before report_send_failure prints, as printing may change it.
        report_send_failure(action_spec, WSAGetLastError());
        if (!action_spec.resend_after_reconnect) {
            return action_spec.send_failure_result ? *action_spec.send_failure_result : reply_disconnected;
        }
        if (close_api_socket_locked()) WSACleanup();
        std::cout << "正在尝试重连服务器" << std::endl;
        // connect_api_server locks api_socket_mutex itself for each attempt, so it cannot be
        // called with the lock held.
        lock.unlock();
        connect_api_server();
        lock.lock();
        // The timeout belongs to the socket, and the reconnect made a new one. If no link came
        // back, the send below fails and gives reply_resend_failed.
        if (action_spec.recv_timeout_before) set_recv_timeout(api_socket, *action_spec.recv_timeout_before);
        if (send_text(api_socket, text) == SOCKET_ERROR) return reply_resend_failed;
    }
    if (!action_spec.progress.empty()) std::cout << action_spec.progress << std::endl;
    std::string wire = receive_reply(action_spec);
    // Set before the empty check, so that the timeout is also put back when no reply came.
    if (action_spec.recv_timeout_after) set_recv_timeout(api_socket, *action_spec.recv_timeout_after);
    if (wire.empty()) return action_spec.no_reply_result ? *action_spec.no_reply_result : reply_disconnected;

    ActionReply reply;
    reply.text = hex_decode(wire);
    if (action_spec.code_as_json_number) {
        if (!read_numeric_code(reply)) return reply.text;
    } else {
        reply.code = get_reply_field(reply.text, "code");
        reply.msg = get_reply_field(reply.text, "msg");
    }
    const OnKeyInvalid on_key_invalid = foreign_key ? OnKeyInvalid::nothing : action_spec.on_key_invalid;
    if (reply.code == "-2" && on_key_invalid == OnKeyInvalid::logout) {
        key_invalid_logout(lock, reply.msg, action_spec);
        // The lock is already released here, so the notice and on_reply, which runs under it, are
        // skipped.
        return reply.text;
    }
    print_notice(action_spec.notice, reply);
    if (reply.code == "-2" && on_key_invalid == OnKeyInvalid::delete_key) delete_key_file();
    if (call.on_reply) {
        // Still under the link's lock: a hook that took temp_key_mutex could deadlock with a
        // login, which takes the two in the opposite order.
        if (std::optional<std::string> replaced = call.on_reply(reply, user)) return *replaced;
    }
    return reply.text;
}

}  // namespace ltu
