/*
 * Runs service actions over a connected socket pair, with the test playing the service on the far
 * end. An action sends its request as JSON and blocks until a reply comes in hex, so the service's
 * side runs in a thread started beforehand. The action's table row then decides what is printed
 * and whether the reply signs the user out. The tests compare the returned text, the console
 * output, the key file and the global link, and join the thread before they read what it stored.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#include "core/base/state.h"
#include "core/link/account_actions.h"
#include "core/link/heartbeat.h"
#include "core/link/service_actions.h"
#include "core/link/service_wire.h"
#include "link_pair.h"

using namespace ltu;
using namespace std::chrono_literals;

namespace {

// Adds a scripted service to the signed-in link. A test must join the returned thread, since it
// uses the fixture's socket and may write to the caller's string.
class ServiceAction : public WithSignedInLink {
protected:

    // The service's side of one exchange: reads the request, answers with `reply` (a JSON text).
    std::thread answer(std::string reply, std::string* request = nullptr) {
        return std::thread([this, reply, request] {
            // Reading the whole request before answering keeps the reply from being there before
            // the action starts, when it could be drained as an old one.
            std::string got = read_request(server);
            if (request) *request = got;
            send_bytes(server, to_hex(reply));
        });
    }
};

}  // namespace

TEST_F(ServiceAction, MinusTwoLogsOutClosesTheLinkStopsTunnelsAndShowsHelp) {
    std::string request;
    std::thread service = answer(R"({"code":-2,"msg":"密钥已被撤销"})", &request);
    testing::internal::CaptureStdout();
    std::string text = run_service_action(actions::modify_frp_tunnel,
                                          ActionCall().with("user_tunnel", "mc").with("node_ip", "1.2.3.4"));
    std::string out = testing::internal::GetCapturedStdout();
    service.join();

    // The members come out sorted by name, although user_tunnel was given before node_ip.
    EXPECT_EQ(request, R"({"action":"modify_frp_tunnel","node_ip":"1.2.3.4","user_temp_key":"k1","user_tunnel":"mc"})");
    EXPECT_EQ(text, R"({"code":-2,"msg":"密钥已被撤销"})");
    EXPECT_FALSE(key_file_exists());
    // This code ends the link as well as the login, unlike the case in the next test.
    EXPECT_EQ(api_socket, INVALID_SOCKET);
    EXPECT_EQ(user_temp_key, "k1");  // the heartbeat clears it when the service tells it
    size_t msg = out.find("\x1b[31m密钥已被撤销\x1b[0m\n");
    size_t stop = out.find("没有运行的隧道\n");
    size_t help = out.find("常用命令");
    ASSERT_NE(msg, std::string::npos) << out;
    ASSERT_NE(stop, std::string::npos) << out;
    ASSERT_NE(help, std::string::npos) << out;
    EXPECT_LT(msg, stop);
    EXPECT_LT(stop, help);
    // The first green text in the output is the help's own heading, which shows that the reply's
    // message was printed in red alone.
    EXPECT_EQ(out.find("\x1b[32m"), out.find("\x1b[32m命令说明"));  // no green notice of the reply
}

TEST_F(ServiceAction, MinusTwoAsTextOnlyDeletesTheKeyWhereTheTableSaysSo) {
    // Here the code is the text "-2". For this action it removes the key file, yet prints nothing
    // and leaves the link open.
    std::thread service = answer(R"({"code":"-2","msg":"x","data":{}})");
    testing::internal::CaptureStdout();
    std::string text = run_service_action(actions::get_users_all_data);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    service.join();
    EXPECT_EQ(text, R"({"code":"-2","msg":"x","data":{}})");
    EXPECT_FALSE(key_file_exists());
    EXPECT_NE(api_socket, INVALID_SOCKET);
}

TEST_F(ServiceAction, DnsLogsOutOnlyForTheNumberMinusTwo) {
    // The same text code that removes the key in the test above has no such effect on this action.
    std::thread service = answer(R"({"code":"-2","msg":"x"})");
    testing::internal::CaptureStdout();
    run_service_action(actions::domains_dns_operation, ActionCall().with("mode", "get_domains"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    service.join();
    EXPECT_TRUE(key_file_exists());

    // The thread object can be reused because it was joined; assigning to one still joinable would
    // end the program. The code is written as -2.0 to show that the number counts and not its
    // spelling.
    service = answer(R"({"code":-2.0,"msg":"无权操作"})");
    testing::internal::CaptureStdout();
    run_service_action(actions::domains_dns_operation, ActionCall().with("mode", "get_domains"));
    std::string out = testing::internal::GetCapturedStdout();
    service.join();
    // Looks at the start of the output, because further text may follow the failure line.
    EXPECT_EQ(out.rfind("\x1b[31m[认证失败] 无权操作\x1b[0m\n", 0), 0u) << out;
    EXPECT_FALSE(key_file_exists());
    EXPECT_EQ(api_socket, INVALID_SOCKET);
}

TEST_F(ServiceAction, RepliesArePrintedAsTheActionsRowSays) {
    struct Case { const ActionSpec* action_spec; std::string reply, printed; };
    // The rows differ in what they print: one shows success in green and failure in red, one shows
    // -3 in green but is silent on success, one reports just failures, and the list action prints
    // nothing even for code 9.
    const Case cases[] = {
        {&actions::modify_tunnel_information, R"({"code":"0","msg":"好"})", "\x1b[32m好\x1b[0m\n"},
        {&actions::modify_tunnel_information, R"({"code":"3","msg":"坏"})", "\x1b[31m坏\x1b[0m\n"},
        {&actions::get_frp_node_config, R"({"code":"-3","msg":"维护"})", "\x1b[32m维护\x1b[0m\n"},
        {&actions::get_frp_node_config, R"({"code":0,"msg":"m","config":"c"})", ""},
        {&actions::lan_model, R"({"code":"0","msg":"m"})", ""},
        {&actions::lan_model, R"({"code":"9","msg":"满"})", "\x1b[31m满\x1b[0m\n"},
        {&actions::get_frp_tunnel_list, R"({"code":"9","msg":"m"})", ""},
    };
    for (const auto& c : cases) {
        std::thread service = answer(c.reply);
        testing::internal::CaptureStdout();
        std::string text = run_service_action(*c.action_spec);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.reply;
        service.join();
        EXPECT_EQ(text, c.reply);
    }
    // None of the codes above, -3 included, signs the user out.
    EXPECT_TRUE(key_file_exists());
}

TEST_F(ServiceAction, ProgressComesBeforeTheWaitAndOnReplyMayReplaceTheResult) {
    std::thread service = answer(R"({"code":"0","msg":"买到了"})");
    testing::internal::CaptureStdout();
    ActionCall call = ActionCall().with("product_id", "7");
    // The returned text replaces the action's result, here "0" and "k1" joined to "0/k1". The
    // reply's own message is still printed.
    call.on_reply = [](const ActionReply& reply, const ActionUser& user) -> std::optional<std::string> {
        return reply.code + "/" + user.key;
    };
    EXPECT_EQ(run_service_action(actions::shop_purchase, call), "0/k1");
    // The yellow progress line stands before the result, so it was printed before the reply was
    // handled.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\x1b[33m购买处理中...\x1b[0m\n\x1b[32m买到了\x1b[0m\n");
    service.join();
}

TEST_F(ServiceAction, FailedSendGivesTheRowsTextAndMessage) {
    {
        // The link is closed under its mutex, and the inner scope releases it before the actions
        // below need the link.
        std::lock_guard<FairMutex> lock(api_socket_mutex);
        closesocket(api_socket);
        api_socket = INVALID_SOCKET;
        WSACleanup();
    }
    struct Case { const ActionSpec* action_spec; std::string result, out, err; };
    // 10038 is WSAENOTSOCK, the error for sending on an invalid handle. The rows differ in the
    // text they return and in whether the message goes to stdout, to stderr or nowhere.
    const Case cases[] = {
        {&actions::get_frp_tunnel_list, reply_disconnected, "", ""},
        {&actions::create_frp_tunnel, reply_send_failed, "", "发送失败，错误代码: 10038\n"},
        {&actions::modify_frp_tunnel, reply_send_failed, "发送失败. 错误码: 10038\n", ""},
        {&actions::ltupro_mode, reply_send_failed, "\x1b[31m发送失败\x1b[0m\n", ""},
        {&actions::get_frp_node_config, reply_disconnected, "[配置获取] 发送失败，错误码: 10038\n", ""},
        {&actions::domains_dns_operation, reply_disconnected, "", ""},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_service_action(*c.action_spec), c.result) << c.action_spec->name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.action_spec->name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.action_spec->name;
    }
}

TEST_F(ServiceAction, AReplyThatCameTooLateIsDrainedByTheNextAction) {
    // The late reply goes out once the action has given up waiting, and the next action starts
    // once it has gone out.
    std::promise<void> given_up, late_sent;
    std::thread service([&, waited = given_up.get_future()] {
        read_request(server);
        // The wait is bounded so that the thread ends, and can be joined, even if the signal does
        // not come.
        if (waited.wait_for(60s) != std::future_status::ready) return;
        send_bytes(server, to_hex(R"({"code":"0","msg":"late"})"));
        late_sent.set_value();
        read_request(server);
        send_bytes(server, to_hex(R"({"code":"0","msg":"mine"})"));
    });
    std::future<void> sent = late_sent.get_future();
    // Nothing answers this request, so the call returns once its own wait has run out.
    EXPECT_EQ(run_service_action(actions::delete_frp_tunnel, ActionCall().with("tunnel_name", "mc")),
              reply_timeout_or_disconnected);
    given_up.set_value();
    // Without this wait the next action could drain the socket before the late reply was sent, and
    // then take "late" for its own answer.
    EXPECT_EQ(sent.wait_for(60s), std::future_status::ready);
    // Getting "mine" proves that the old reply was thrown away and not matched to this request.
    EXPECT_EQ(run_service_action(actions::users_sign_in), R"({"code":"0","msg":"mine"})");
    service.join();
}

// A text that is not UTF-8 (a tunnel name, a product) cannot be written into a request. It used to
// throw out of the action, and out of every heartbeat, which then closed the link for good.
TEST_F(ServiceAction, RequestThatCannotBeWrittenFailsWithItsTextAndTheLinkGoesOn) {
    // Kept for comparison below: a refused request must leave the very same socket in place.
    const SOCKET link = api_socket;
    EXPECT_EQ(run_service_action(actions::shop_purchase, ActionCall().with("product_id", "\xff")),
              reply_request_not_text);
    // The bad text sits in an array inside an object, and holds two bytes of a three-byte
    // character. The check has to reach nested values too.
    EXPECT_EQ(run_service_action(actions::minecraft_online_room,
                                 ActionCall().with("room_data", {{"name", {"ok", "\xe5\xb2"}}})),
              reply_request_not_text);
    testing::internal::CaptureStderr();
    EXPECT_EQ(heartbeat_exchange("k1", "mc\xff"), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "心跳线程异常: " + request_not_text + "\n");
    EXPECT_EQ(api_socket, link);
    // A refused request that kept the mutex would make this fail. The lock is given back at once
    // because the next heartbeat needs it.
    EXPECT_TRUE(api_socket_mutex.try_lock());
    api_socket_mutex.unlock();

    // Nothing of the refused ones reached the service: the next beat is the first request it reads.
    std::string request;
    std::thread service = answer(R"({"code_heartbeat":"0","message":"ok"})", &request);
    // The heartbeat returns the reply still in hex, unlike run_service_action, so the test decodes
    // it.
    EXPECT_EQ(hex_decode(heartbeat_exchange("k1", "mc")), R"({"code_heartbeat":"0","message":"ok"})");
    service.join();
    EXPECT_EQ(request, R"({"action":"Send_heartbeat_packet","client_version":"1.5.6","user_temp_key":"k1",)"
                       R"("users_tunnel":"mc"})");
}

TEST_F(ServiceAction, BindEmailSendsTheTypedCodeAsItsBytesAlone) {
    std::string first, code;
    std::thread service([&] {
        first = read_request(server);
        send_bytes(server, to_hex(R"({"code":"0","msg":"验证码已发送"})"));
        char buffer[64];
        // The code is sent without JSON around it, so it is read directly from the socket.
        int n = recv(server, buffer, sizeof(buffer), 0);
        // A closed link gives 0 and an error a negative count; both become an empty code here, and
        // a negative number is not cast to a huge size.
        code.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        send_bytes(server, to_hex(R"({"code":"0","msg":"绑定成功"})"));
    });
    // The typed line is ready before the call, because the action reads it between its two
    // exchanges. Its line break must not reach the service.
    std::istringstream typed("123456\n");
    std::streambuf* saved = std::cin.rdbuf(typed.rdbuf());
    user_info.users_name = "小明";
    testing::internal::CaptureStdout();
    std::string text = api_bind_email("a@b.cn");
    std::string out = testing::internal::GetCapturedStdout();
    std::cin.rdbuf(saved);
    service.join();

    EXPECT_EQ(first, R"({"action":"bind_email","user_email":"a@b.cn","user_temp_key":"k1"})");
    EXPECT_EQ(code, "123456");
    EXPECT_EQ(text, R"({"code":"0","msg":"绑定成功"})");
    // The order shows the flow: the first reply is printed, then the prompt, then the reply to the
    // code.
    EXPECT_EQ(out, "\x1b[32m验证码已发送\x1b[0m\n"
                   "\x1b[36m┌──(\x1b[31m小明㉿岚途\x1b[36m) - [\x1b[37m请输入验证码\x1b[36m]\n"
                   "\x1b[36m└─\x1b[31m$\x1b[0m\x1b[32m绑定成功\x1b[0m\n");
}
