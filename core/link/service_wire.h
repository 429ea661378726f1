#pragma once
// What goes over the service link after the handshake: a request is compact JSON text, a reply is
// the service's JSON text written as hex digits. Replies, and the HTTPS answers, are read field by
// field with get_reply_field.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/win32.h"

namespace ltu {

// One service request: "action", "user_temp_key" and the action's own members.
class ApiRequest {
public:
    ApiRequest(std::string action, std::string user_temp_key);
    ApiRequest& set(const std::string& key, nlohmann::json value);
    // Compact, members in byte order of their keys, non-ASCII as plain UTF-8. Nothing when a text
    // in it is not valid UTF-8: such a request cannot be written and is never sent.
    std::optional<std::string> text() const;

private:
    nlohmann::json body_;
};

// One send of the whole text; the result of send (SOCKET_ERROR on failure).
int send_text(SOCKET socket, std::string_view text);

// Discards whatever is already waiting on the socket, without blocking.
void drain_socket(SOCKET socket);

// Collects hex text until it decodes to one complete JSON value. Each wait for more data lasts up
// to `seconds`. Gives the empty text when nothing came in time, and what was collected when time ran
// out or the connection ended in the middle of a reply. Collecting stops as soon as the reply is
// past the size or depth limit of outside JSON (core/base/json_limits.h): what came is returned,
// and, not being JSON, reads as a reply without fields.
std::string recv_hex_reply(SOCKET socket, int seconds);

// Two hex digits per byte (strtol base 16 on each pair; a lone last digit is read alone).
std::string hex_decode(std::string_view hex);

// One field of a reply as text: a member of a JSON object, or else the value after "key:" in
// "key:value&" pairs; the empty text when there is none.
std::string get_reply_field(std::string_view text, std::string_view key);

// Waits up to `milliseconds` for the socket to be readable, then receives once into `buffer` (at
// most `limit` bytes). The recv result; on a timeout SOCKET_ERROR with WSAETIMEDOUT set.
int recv_once(SOCKET socket, char* buffer, int limit, int milliseconds);

// Sets SO_RCVTIMEO (milliseconds, 0 = none) or SO_SNDTIMEO.
void set_recv_timeout(SOCKET socket, DWORD milliseconds);
void set_send_timeout(SOCKET socket, DWORD milliseconds);

// The fixed results of an exchange that brought no reply.
extern const std::string reply_disconnected;             // {"code":-1,"msg":"已与服务器断开连接"}
extern const std::string reply_send_failed;              // {"code":-1,"msg":"发送请求失败"}
extern const std::string reply_timeout;                  // {"code":-1,"msg":"服务器响应超时"}
extern const std::string reply_timeout_or_disconnected;  // {"code":-1,"msg":"服务器响应超时或断开连接"}
extern const std::string reply_resend_failed;            // {"code": -101, "msg": "重连后发送失败"}
extern const std::string reply_key_load_failed;          // {"code":-1,"msg":"临时密钥加载失败，请重新登录。"}
// A request that cannot be written (a text in it is not UTF-8): nothing was sent.
extern const std::string reply_request_not_text;         // {"code":-1,"msg":"请求含有无效的UTF-8文本，未发送"}
extern const std::string request_not_text;               // that message alone

}  // namespace ltu
