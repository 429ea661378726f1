/*
 * Turns requests into JSON text, gathers the hex reply from the socket until it decodes to one
 * whole JSON value, and picks single fields out of decoded text. A reply passes through
 * recv_hex_reply, which returns it still as hex, then hex_decode, then get_reply_field. The
 * functions work on the socket they are given and take no lock, so the caller must keep other
 * threads off that socket for a whole exchange.
 */
#include "core/link/service_wire.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/base/json_limits.h"
#include "core/base/state.h"

namespace ltu {

const std::string reply_disconnected = R"({"code":-1,"msg":"已与服务器断开连接"})";
const std::string reply_send_failed = R"({"code":-1,"msg":"发送请求失败"})";
const std::string reply_timeout = R"({"code":-1,"msg":"服务器响应超时"})";
const std::string reply_timeout_or_disconnected = R"({"code":-1,"msg":"服务器响应超时或断开连接"})";
const std::string reply_resend_failed = R"({"code": -101, "msg": "重连后发送失败"})";
const std::string reply_key_load_failed = R"({"code":-1,"msg":"临时密钥加载失败，请重新登录。"})";
const std::string request_not_text = "请求含有无效的UTF-8文本，未发送";
// Built from request_not_text, so it must stay below it: within one source file, globals are
// initialized in the order of their definitions.
const std::string reply_request_not_text = R"({"code":-1,"msg":")" + request_not_text + R"("})";

ApiRequest::ApiRequest(std::string action, std::string user_temp_key)
    : body_(nlohmann::json::object()) {
    body_["action"] = std::move(action);
    body_["user_temp_key"] = std::move(user_temp_key);
}

// A key that is already there is overwritten, "action" and "user_temp_key" included. Returns the
// request itself so that calls can be chained.
ApiRequest& ApiRequest::set(const std::string& key, nlohmann::json value) {
    body_[key] = std::move(value);
    return *this;
}

std::optional<std::string> ApiRequest::text() const {
    try {
        return body_.dump();
    } catch (const nlohmann::json::type_error&) {
        // By default dump throws type_error on invalid UTF-8. set takes such text without
        // complaint, so this is where a bad value first shows.
        return std::nullopt;
    }
}

int send_text(SOCKET socket, std::string_view text) {
    return send(socket, text.data(), static_cast<int>(text.size()), 0);
}

// Bytes left from an earlier reply would otherwise stand in front of the next one and spoil its
// decoding. Non-blocking mode makes recv fail at once when nothing is left, which ends the loop,
// as does a closed connection. The socket is put back into blocking mode afterwards.
void drain_socket(SOCKET socket) {
    u_long on = 1;
    ioctlsocket(socket, FIONBIO, &on);
    char buffer[256];
    while (recv(socket, buffer, sizeof(buffer), 0) >= 1) {
    }
    u_long off = 0;
    ioctlsocket(socket, FIONBIO, &off);
}

namespace {

// Waits until the socket is readable: 1 readable, 0 time out, SOCKET_ERROR failure.
int wait_readable(SOCKET socket, long seconds, long microseconds) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval limit{seconds, microseconds};
    // Winsock ignores the first argument. A connection closed by the peer also counts as readable;
    // the recv that follows then gives 0.
    return select(0, &readable, nullptr, nullptr, &limit);
}

enum class Collected { incomplete, complete, refused };

// Whether the hex text collected so far is a whole reply. A reply past the size or depth limit can
// never become one: it is refused at once rather than read on.
Collected collected_reply(const std::string& hex) {
    // Two hex digits stand for one byte, hence the factor 2. Testing the length first avoids
    // decoding an oversized text.
    if (hex.size() > 2 * outside_json_max_bytes) return Collected::refused;
    const std::string text = hex_decode(hex);
    if (!within_json_limits(text)) return Collected::refused;
    // "7b" decodes to "{" and is incomplete; "7b7d" decodes to "{}" and is complete.
    return nlohmann::json::accept(text) ? Collected::complete : Collected::incomplete;
}

}  // namespace

std::string recv_hex_reply(SOCKET socket, int seconds) {
    std::string collected;
    char buffer[10239];
    for (;;) {
        // The limit starts anew with each chunk: with 10 seconds, pieces arriving 9 seconds apart
        // keep the loop going.
        int ready = wait_readable(socket, seconds, 0);
        if (ready <= 0) return collected;
        int got = recv(socket, buffer, sizeof(buffer), 0);
        if (got <= 0) return collected;
        collected.append(buffer, static_cast<size_t>(got));
        // The whole text is decoded again after each chunk, because a chunk may end between the
        // two digits of a byte.
        if (collected_reply(collected) != Collected::incomplete) return collected;
    }
}

int recv_once(SOCKET socket, char* buffer, int limit, int milliseconds) {
    // 1500 ms becomes 1 s and 500000 µs.
    int ready = wait_readable(socket, milliseconds / 1000, (milliseconds % 1000) * 1000L);
    if (ready == 0) {
        // select sets no error code on a timeout, so it is set here for callers that ask
        // WSAGetLastError.
        WSASetLastError(WSAETIMEDOUT);
        return SOCKET_ERROR;
    }
    if (ready < 0) return SOCKET_ERROR;
    return recv(socket, buffer, limit, 0);
}

std::string hex_decode(std::string_view hex) {
    std::string bytes;
    bytes.reserve(hex.size() / 2 + 1);
    for (size_t i = 0; i < hex.size(); i += 2) {
        char pair[3] = {hex[i], i + 1 < hex.size() ? hex[i + 1] : '\0', '\0'};
        // "7b" gives 0x7b. A pair that does not start with a number gives 0, so it becomes a zero
        // byte and not an error.
        long value = std::strtol(pair, nullptr, 16);
        bytes += static_cast<char>(static_cast<unsigned char>(value & 0xff));
    }
    return bytes;
}

namespace {

std::string number_text(double value) {
    // 9.2e18 lies just under the largest long long, so the cast cannot overflow. Thus 3.0 becomes
    // "3".
    if (std::trunc(value) == value && std::fabs(value) < 9.2e18) {
        return std::to_string(static_cast<long long>(value));
    }
    // The largest double takes 309 digits before the point and 6 after it, which fits in 512.
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), "%f", value);
    std::string text = buffer;
    if (text.find('.') != std::string::npos) {
        // "2.500000" becomes "2.5"; "0.000000", from a tiny value, becomes "0." and then "0".
        text.erase(text.find_last_not_of('0') + 1);
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}

// A string comes back without quotes, so a code of 0 and one of "0" both read as "0". Null, arrays
// and objects come back as JSON text.
std::string field_text(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::string: return value.get<std::string>();
        case nlohmann::json::value_t::boolean: return value.get<bool>() ? "true" : "false";
        case nlohmann::json::value_t::number_integer: return std::to_string(value.get<long long>());
        case nlohmann::json::value_t::number_unsigned: return std::to_string(value.get<unsigned long long>());
        case nlohmann::json::value_t::number_float: return number_text(value.get<double>());
        default: return value.dump();
    }
}

std::string scan_pairs(std::string_view text, std::string_view key) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('&', start);
        std::string_view segment = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // The key must start the segment and be followed by a colon: in "a:1&code:0", "code" gives
        // "0", while "codex:1" does not match. Later colons belong to the value.
        if (segment.size() > key.size() && segment.substr(0, key.size()) == key && segment[key.size()] == ':') {
            return std::string(segment.substr(key.size() + 1));
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return {};
}

}  // namespace

std::string get_reply_field(std::string_view text, std::string_view key) {
    if (text.empty()) return {};
    if (text.front() == '{') {
        nlohmann::json parsed = parse_outside_json(text);
        if (parsed.is_object()) {
            auto member = parsed.find(std::string(key));
            if (member != parsed.end()) return field_text(*member);
        }
    }
    // Also reached when the text starts with "{" but does not parse to an object, or lacks the
    // member.
    return scan_pairs(text, key);
}

void set_recv_timeout(SOCKET socket, DWORD milliseconds) {
    // Winsock takes this option as a DWORD of milliseconds, not as the timeval of POSIX sockets.
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&milliseconds), sizeof(milliseconds));
}

void set_send_timeout(SOCKET socket, DWORD milliseconds) {
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&milliseconds), sizeof(milliseconds));
}

}  // namespace ltu
