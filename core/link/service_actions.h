#pragma once
// The frame that every service action on the link runs in: copy the key, take the link's lock,
// clear stale input, send one request, wait for one reply, react to the service's code and return
// a text. Each action is a row of the table below plus its own request members.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/fair_mutex.h"

namespace ltu {

// What the service's "msg" gets on the console once a reply came.
enum class ReplyNotice {
    none,
    green_on_zero,       // green on code "0", red otherwise
    yellow_on_zero,      // yellow on code "0", red otherwise
    green_on_minus3,     // green on "-3", nothing on "0", red otherwise
    red_unless_zero,     // nothing on "0", red otherwise
};

// What a code "-2" (the login key is no longer valid) leads to.
enum class OnKeyInvalid {
    nothing,
    delete_key,          // lib\key goes; the connection and the tunnels stay
    logout,              // key_invalid_logout
};

struct ActionSpec {
    std::string_view name;
    bool drain = true;
    std::optional<unsigned> recv_timeout_before;   // SO_RCVTIMEO (ms) set before the send
    std::optional<unsigned> recv_timeout_after;    // and after the reply wait
    int reply_wait_s = 5;                           // recv_hex_reply's limit
    int plain_recv_limit = 0;                       // > 0: one plain recv of at most this many bytes instead
    std::string_view progress;                      // printed after a good send, before the wait
    std::string_view send_failure_print;            // printed on a failed send ("" nothing)
    bool send_failure_number = false;               // followed by the Winsock error number
    bool send_failure_to_stderr = false;
    bool resend_after_reconnect = false;            // a failed send closes, reconnects and sends once more
    const std::string* send_failure_result = nullptr;  // default: reply_disconnected
    const std::string* no_reply_result = nullptr;      // default: reply_disconnected
    ReplyNotice notice = ReplyNotice::none;
    OnKeyInvalid on_key_invalid = OnKeyInvalid::delete_key;
    bool code_as_json_number = false;               // "-2" only as the JSON number -2
    bool logout_pause = true;                       // key_invalid_logout pauses 5 s first
    std::string_view logout_prefix = "\x1b[31m";   // first bytes of the logout's message line
    bool caller_holds_tunnels = false;              // the caller holds tunnels_mutex (a tunnel start)
};

// The fourteen actions.
namespace actions {
extern const ActionSpec get_frp_tunnel_list;
extern const ActionSpec create_frp_tunnel;
extern const ActionSpec delete_frp_tunnel;
extern const ActionSpec modify_frp_tunnel;
extern const ActionSpec modify_tunnel_information;
extern const ActionSpec get_frp_node_config;
extern const ActionSpec ltupro_mode;
extern const ActionSpec lan_model;
extern const ActionSpec domains_dns_operation;
extern const ActionSpec get_users_all_data;
extern const ActionSpec users_sign_in;
extern const ActionSpec bind_email;
extern const ActionSpec shop_purchase;
extern const ActionSpec minecraft_online_room;
}  // namespace actions

// What the frame copied under temp_key_mutex before it took the link's lock.
struct ActionUser {
    std::string key;
    std::string users_id;
    std::string users_name;
};

// A reply as the action sees it: the decoded text and its code (as text).
struct ActionReply {
    std::string text;
    std::string code;
    std::string msg;
};

struct ActionCall {
    // Adds one of the action's own request members.
    ActionCall& with(const std::string& name, nlohmann::json value) {
        members[name] = std::move(value);
        return *this;
    }

    nlohmann::json members = nlohmann::json::object();  // the action's own request members
    // Sent in place of user_temp_key. A "-2" to a request made with a key other than the
    // signed-in one neither deletes lib\key nor logs out.
    std::optional<std::string> key;
    // Runs once a reply came, while the link's lock is still held, after the notice and a "-2"
    // that only deletes the key (not after a logout). A text it gives is returned in place of the
    // reply's.
    std::function<std::optional<std::string>(const ActionReply&, const ActionUser&)> on_reply;
};

// Runs one action: the decoded reply text, or the action_spec's fixed text when no reply came. A request
// that cannot be written (a text that is not UTF-8) gives reply_request_not_text before anything
// is sent or locked.
std::string run_service_action(const ActionSpec& action_spec, const ActionCall& call = {});

// The logout on a withdrawn key, run by the frame while it holds `socket_lock` (over
// api_socket_mutex): the message, lib\key deleted, the pause, the link closed, the lock released,
// every tunnel stopped, lib\key deleted again, the console cleared and the help shown.
void key_invalid_logout(std::unique_lock<FairMutex>& socket_lock, const std::string& msg,
                        const ActionSpec& action_spec);

}  // namespace ltu
