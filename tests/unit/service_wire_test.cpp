/*
 * Checks the layers between an action and the socket. ApiRequest writes the JSON of a request,
 * recv_hex_reply collects hex digits until they decode to a complete reply, hex_decode turns them
 * back into bytes, and get_reply_field picks out a member. Text from outside passes limits on size
 * and depth before it is parsed. The socket tests write to one end of a connected pair and read
 * from api_socket, with a thread and pauses where the timing matters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/base/json_limits.h"
#include "core/base/state.h"
#include "core/link/service_wire.h"
#include "link_pair.h"

using namespace ltu;
using namespace std::chrono_literals;

TEST(ApiRequest, IsCompactWithMembersInByteOrderAndPlainUtf8) {
    // The quote, the backslash and the control byte must come out escaped, while the Chinese
    // character stays as plain UTF-8.
    ApiRequest request("Send_heartbeat_packet", "钥\"\\\x01");
    request.set("users_tunnel", "mc").set("client_version", "1.5.6");
    EXPECT_EQ(request.text(),
              "{\"action\":\"Send_heartbeat_packet\",\"client_version\":\"1.5.6\","
              "\"user_temp_key\":\"钥\\\"\\\\\\u0001\",\"users_tunnel\":\"mc\"}");

    ApiRequest nested("create_frp_tunnel", "k");
    // Byte order puts capitals before small letters, so Local_port and Tunnel_name come before
    // node_ip inside the nested object as well.
    nested.set("tunnel_data", {{"node_ip", "1.2.3.4"}, {"Local_port", 25565}, {"Tunnel_name", "mc"}});
    EXPECT_EQ(nested.text(),
              "{\"action\":\"create_frp_tunnel\",\"tunnel_data\":{\"Local_port\":25565,\"Tunnel_name\":\"mc\","
              "\"node_ip\":\"1.2.3.4\"},\"user_temp_key\":\"k\"}");
}

TEST(ApiRequest, TextThatIsNotUtf8CannotBeWritten) {
    EXPECT_EQ(ApiRequest("temp_login", "\xff\xfe").text(), std::nullopt);
    // "\xc3" opens a two-byte character that is cut off. The whole request is then refused, with
    // nullopt in place of a partly written text.
    EXPECT_EQ(ApiRequest("x", "k").set("v", "ab\xc3").text(), std::nullopt);
    EXPECT_EQ(ApiRequest("x", "k").set("v", {{"deep", {"ok", "\xe4\xb8"}}}).text(), std::nullopt);
}

TEST(HexDecode, ReadsPairsAsStrtolDoes) {
    struct Case { std::string hex, bytes; };
    // Two digits make one byte. A single last digit counts alone, so "7b7" ends in 0x07; a pair
    // stops at its first non-digit, so "4g" gives 4 and "zz" gives 0.
    const Case cases[] = {
        {"", ""},
        {"7b7d", "{}"},
        {"7B7D", "{}"},
        {"7b7", std::string("{\x07", 2)},
        {"e5b29a", "岚"},
        {"zz41", std::string("\0A", 2)},
        {"4g", "\x04"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex_decode(c.hex), c.bytes) << c.hex;
}

TEST(GetReplyField, ReadsJsonMembersAndKeyValuePairs) {
    struct Case { std::string text, key, expected; };
    // Text that is valid JSON is read by member, and other text as key:value pairs joined by "&".
    // Numbers lose needless zeros, and 18446744073709551615, the largest unsigned 64-bit value,
    // keeps its digits. In pairs the whole key must match, the first match wins even when empty,
    // and the value starts after the first colon, so "b:x:y" gives "x:y".
    const Case cases[] = {
        {R"({"code":-2,"msg":"密钥失效"})", "code", "-2"},
        {R"({"code":-2,"msg":"密钥失效"})", "msg", "密钥失效"},
        {R"({"code":-2,"msg":"密钥失效"})", "data", ""},
        {R"({"code":"0","data":{"a":1}})", "code", "0"},
        {R"({"code":"0","data":{"a":1}})", "data", R"({"a":1})"},
        {R"({"ok":true,"no":false})", "ok", "true"},
        {R"({"ok":true,"no":false})", "no", "false"},
        {R"({"v":1.5000})", "v", "1.5"},
        {R"({"v":3.0})", "v", "3"},
        {R"({"v":-2.0})", "v", "-2"},
        {R"({"v":0.1})", "v", "0.1"},
        {R"({"v":18446744073709551615})", "v", "18446744073709551615"},
        {R"({"v":null,"a":[1,"x"]})", "v", "null"},
        {R"({"v":null,"a":[1,"x"]})", "a", R"([1,"x"])"},
        {R"({"s":"a\"b\\c\u00e9"})", "s", "a\"b\\cé"},
        {"node_ip:1.2.3.4&node_port:25565&", "node_port", "25565"},
        {"node_ip:1.2.3.4&node_port:25565&", "node", ""},
        {"node_ip:1.2.3.4&node_port:25565", "node_port", "25565"},
        {"a:&a:second&", "a", ""},
        {"a:1&b:x:y&", "b", "x:y"},
        {R"({"code":"0")", "code", ""},
        {R"({"other":1}&code:7&)", "code", "7"},
        {"", "code", ""},
        {"no pairs here", "code", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(get_reply_field(c.text, c.key), c.expected) << c.text << " / " << c.key;
}

namespace {

// Wraps the inner text in the given number of arrays, so the result is that many levels deep.
std::string nested(int depth, const std::string& inner = "0") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

}  // namespace

// A reply of 100,000 nested brackets used to overflow the stack in the JSON writer when its
// member was read: the heartbeat thread, and the whole client with it, died.
TEST(OutsideJson, DeepOrLargeTextIsRefusedAsMalformed) {
    struct Case {
        std::string text;
        bool within;
    };
    // An enclosing object uses up one level, which is why the arrays inside it may have one fewer.
    // The two quotes count towards the size: the limit minus 2 letters fits exactly, and one more
    // letter is too many.
    const Case cases[] = {
        {nested(outside_json_max_depth), true},
        {nested(outside_json_max_depth + 1), false},
        {R"({"a":)" + nested(outside_json_max_depth - 1) + "}", true},
        {R"({"a":)" + nested(outside_json_max_depth) + "}", false},
        {R"({"a":")" + std::string(1000, '[') + R"("})", true},      // brackets in a string are text
        {R"({"a":"\"})" + std::string(1000, '{'), true},           // an escaped quote ends no string
        {R"({"a":"\\")" + std::string(100, '{'), false},         // an escaped backslash does not hide the quote
        {nested(100000), false},
        {"\"" + std::string(outside_json_max_bytes - 2, 'x') + "\"", true},
        {"\"" + std::string(outside_json_max_bytes - 1, 'x') + "\"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(within_json_limits(c.text), c.within) << c.text.substr(0, 80);
        // Being within the limits is not enough. The row with an escaped quote never ends its
        // string, so it passes the limits but is not valid JSON.
        EXPECT_EQ(accept_outside_json(c.text), c.within && nlohmann::json::accept(c.text)) << c.text.substr(0, 80);
        EXPECT_EQ(parse_outside_json(c.text).is_discarded(), !accept_outside_json(c.text)) << c.text.substr(0, 80);
    }

    const std::string deep = R"({"code_heartbeat":"9","message":)" + nested(100000) + "}";
    EXPECT_EQ(get_reply_field(deep, "message"), "");
    // The shallow member is lost too, because the text is refused as a whole.
    EXPECT_EQ(get_reply_field(deep, "code_heartbeat"), "");
    const std::string deepest_allowed = R"({"message":)" + nested(outside_json_max_depth - 1) + "}";
    EXPECT_EQ(get_reply_field(deepest_allowed, "message"), nested(outside_json_max_depth - 1));
}

class RecvHexReply : public WithLink {};

TEST_F(RecvHexReply, CompleteAfterTheLastPieceOfASplitReply) {
    const std::string wire = to_hex(R"({"code":0})");
    // The ten bytes of the JSON text make twenty hex digits, which the cuts below rely on.
    ASSERT_EQ(wire.size(), 20u);
    send_bytes(server, wire);
    EXPECT_EQ(recv_hex_reply(api_socket, 5), wire);

    // Cut in the middle of a byte's two digits, and in three pieces.
    std::thread pieces([&] {
        // The pieces have 7, 6 and 7 digits, so both cuts fall inside a byte. The pauses let the
        // pieces arrive apart, and the reader must not take an early one for the whole reply.
        send_bytes(server, wire.substr(0, 7));
        std::this_thread::sleep_for(200ms);
        send_bytes(server, wire.substr(7, 6));
        std::this_thread::sleep_for(200ms);
        send_bytes(server, wire.substr(13));
    });
    EXPECT_EQ(recv_hex_reply(api_socket, 5), wire);
    pieces.join();
}

TEST_F(RecvHexReply, LateReplyIsWaitedForWithinTheLimit) {
    const std::string wire = to_hex(R"({"code":"0","msg":"迟到的回复"})");
    std::thread late([&] {
        // The delay is half of the 3 seconds allowed, which leaves room on both sides on a slow
        // machine.
        std::this_thread::sleep_for(1500ms);
        send_bytes(server, wire);
    });
    EXPECT_EQ(recv_hex_reply(api_socket, 3), wire);
    late.join();
}

TEST_F(RecvHexReply, NothingInTimeGivesEmptyAndACutReplyGivesItsHalf) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(recv_hex_reply(api_socket, 1), "");
    // Slightly less than the full second is accepted, to allow for coarse timers.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 900ms);

    const std::string wire = to_hex(R"({"code":"0","msg":"x"})");
    send_bytes(server, wire.substr(0, 10));
    // Closing the sender ends the wait before the 5 seconds are up, and the five bytes received so
    // far are returned.
    closesocket(server);
    server = INVALID_SOCKET;
    EXPECT_EQ(recv_hex_reply(api_socket, 5), wire.substr(0, 10));
}

// A reply past the depth limit cannot become a reply by waiting: what came is handed back at once.
TEST_F(RecvHexReply, ReplyPastTheDepthLimitIsNotWaitedFor) {
    // The closing brace is left out, so the text would stay incomplete for the full 3 seconds if
    // the depth did not settle it first.
    const std::string wire = to_hex(R"({"message":)" + nested(outside_json_max_depth + 1));
    send_bytes(server, wire);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(recv_hex_reply(api_socket, 3), wire);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
}

TEST_F(RecvHexReply, TimeRunningOutMidReplyGivesWhatCame) {
    const std::string wire = to_hex(R"({"code":"0"})");
    // Eight digits are four bytes, and the sender stays open, so it is the time limit that ends
    // this read.
    send_bytes(server, wire.substr(0, 8));
    EXPECT_EQ(recv_hex_reply(api_socket, 1), wire.substr(0, 8));
}

TEST_F(RecvHexReply, DrainDiscardsOnlyWhatAlreadyWaits) {
    send_bytes(server, to_hex(R"({"code":"stale"})"));
    // Gives the stale reply time to arrive, since draining removes just what is already there.
    std::this_thread::sleep_for(200ms);
    drain_socket(api_socket);
    const std::string fresh = to_hex(R"({"code":"fresh"})");
    send_bytes(server, fresh);
    EXPECT_EQ(recv_hex_reply(api_socket, 5), fresh);

    drain_socket(api_socket);  // nothing waiting: returns at once, and the socket blocks again
    std::thread later([&] {
        std::this_thread::sleep_for(300ms);
        send_bytes(server, "7b7d");
    });
    char buffer[8];
    // The bytes come 300 ms later. A socket left in non-blocking mode would return an error at
    // once instead of 4.
    EXPECT_EQ(recv(api_socket, buffer, sizeof(buffer), 0), 4);
    later.join();
}
