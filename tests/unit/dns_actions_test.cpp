/*
 * Checks one DNS operation call from the parameters to the text it returns. Parameters that fail a
 * local check must give a fixed error reply with nothing sent; the others must produce one exact
 * JSON request, whose reply comes back as text. The test plays the service on the other end of the
 * link, on a second thread, because the call waits for its answer. The last tests cover what a
 * reply does to the signed-in state: the key file, api_socket and user_temp_key.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/base/state.h"
#include "core/link/dns_actions.h"
#include "core/link/service_wire.h"
#include "link_pair.h"

using namespace ltu;

// Operations name only the parameters they give; the rest stay empty.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

class DnsAction : public WithSignedInLink {
protected:

    // Runs the operation against a service that answers `reply`; the request it read.
    std::string exchange(const DnsOperation& op, const std::string& reply, std::string* result = nullptr) {
        // Written by the service thread and read here only after the join, so the two threads
        // never use it at the same time.
        std::string request;
        std::thread service([&] {
            request = read_request(server);
            // Replies travel as hex text, so a test passes the plain reply and it is encoded here.
            send_bytes(server, to_hex(reply));
        });
        // Whatever the operation prints is captured and dropped, which keeps it out of the test's
        // own output.
        testing::internal::CaptureStdout();
        std::string text = api_domains_dns_operation(op);
        testing::internal::GetCapturedStdout();
        service.join();
        if (result) *result = text;
        return request;
    }
};

// Complete except for a change: value serves as the old value that locates the record. Sent as it
// is, it gives -142; a case adds or clears a parameter to reach another check.
DnsOperation modify_op() {
    return {.mode = "modify", .domain = "a.cn", .sub_domain = "www", .record_type = "A", .value = "1.1.1.1"};
}

}  // namespace

TEST_F(DnsAction, LocalChecksAnswerBeforeAnythingIsSent) {
    // Takes the operation by value, so a change made for one case doesn't leak into the next.
    auto with = [](DnsOperation op, auto change) { change(op); return op; };
    struct Case { DnsOperation op; std::string reply; };
    // Where several checks could apply, the code shows which comes first: without a locator, ttl
    // "600" still gives -141. Range goes before sign, so weight "-99999999999" gives -147, not the
    // -146 of "-5".
    const Case cases[] = {
        {{.mode = "Modify"}, R"({"code":-102,"msg":"不支持的DNS操作模式"})"},
        {{.mode = ""}, R"({"code":-102,"msg":"不支持的DNS操作模式"})"},
        {{.mode = "create_update", .domain = "a.cn", .record_type = "A", .record_line = "默认"},
         R"({"code":-110,"msg":"创建/更新DNS记录缺少必要参数"})"},
        {{.mode = "delete", .domain = "a.cn", .sub_domain = "www", .record_type = "A"},
         R"({"code":-120,"msg":"删除DNS记录缺少必要参数"})"},
        {with(modify_op(), [](auto& op) { op.sub_domain.clear(); }), R"({"code":-140,"msg":"修改DNS记录缺少必要参数"})"},
        {with(modify_op(), [](auto& op) { op.value.clear(); op.ttl = "600"; }),
         R"({"code":-141,"msg":"至少需要提供一个定位参数（old_record_line 或 old_value）"})"},
        {modify_op(), R"({"code":-142,"msg":"至少需要提供一个修改参数"})"},
        {with(modify_op(), [](auto& op) { op.ttl = "-1"; }), R"({"code":-144,"msg":"TTL值不能为负数"})"},
        {with(modify_op(), [](auto& op) { op.ttl = "abc"; }), R"({"code":-145,"msg":"TTL值格式错误"})"},
        {with(modify_op(), [](auto& op) { op.ttl = "99999999999"; }), R"({"code":-145,"msg":"TTL值超出范围"})"},
        // The TTL is read first.
        {with(modify_op(), [](auto& op) { op.ttl = "abc"; op.weight = "-1"; }), R"({"code":-145,"msg":"TTL值格式错误"})"},
        {with(modify_op(), [](auto& op) { op.weight = "-5"; }), R"({"code":-146,"msg":"权重值不能为负数"})"},
        {with(modify_op(), [](auto& op) { op.weight = "x1"; }), R"({"code":-147,"msg":"权重值格式错误"})"},
        {with(modify_op(), [](auto& op) { op.weight = "-99999999999"; }), R"({"code":-147,"msg":"权重值超出范围"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(api_domains_dns_operation(c.op), c.reply) << c.reply;
        // An empty read after a short wait shows that the refused operation put nothing on the
        // link.
        EXPECT_EQ(read_request(server, 50), "") << c.reply;
    }
}

TEST_F(DnsAction, EachModeSendsItsOwnMembers) {
    struct Case { DnsOperation op; std::string request; };
    // Requests are compared as whole strings, so the alphabetical member order counts, as does
    // leaving out what a mode doesn't use: create_update drops new_value and get_domains drops
    // domain. In modify, record_line and value become old_record_line and old_value, while " 600"
    // becomes 600 and "0x" becomes 0.
    const Case cases[] = {
        // An empty sub_domain is sent; ttl stays a text here.
        {{.mode = "create_update", .domain = "a.cn", .record_type = "A", .record_line = "默认", .value = "1.1.1.1",
          .ttl = "600", .new_value = "ignored"},
         R"({"action":"domains_dns_operation","domain":"a.cn","mode":"create_update","record_line":"默认",)"
         R"("record_type":"A","sub_domain":"","ttl":"600","user_temp_key":"k1","value":"1.1.1.1"})"},
        {{.mode = "delete", .domain = "a.cn", .sub_domain = "www", .record_type = "A", .record_line = "默认"},
         R"({"action":"domains_dns_operation","domain":"a.cn","mode":"delete","record_line":"默认",)"
         R"("record_type":"A","sub_domain":"www","user_temp_key":"k1"})"},
        {{.mode = "get_records", .domain = "a.cn"},
         R"({"action":"domains_dns_operation","domain":"a.cn","mode":"get_records","user_temp_key":"k1"})"},
        {{.mode = "get_domains", .domain = "a.cn"},
         R"({"action":"domains_dns_operation","mode":"get_domains","user_temp_key":"k1"})"},
        // new_ttl and new_weight go as integers, read the way the C library reads them.
        {{.mode = "modify", .domain = "a.cn", .sub_domain = "www", .record_type = "A", .record_line = "电信",
          .ttl = " 600", .weight = "0x", .new_value = "2.2.2.2"},
         R"({"action":"domains_dns_operation","domain":"a.cn","mode":"modify","new_ttl":600,"new_value":"2.2.2.2",)"
         R"("new_weight":0,"old_record_line":"电信","record_type":"A","sub_domain":"www","user_temp_key":"k1"})"},
        {{.mode = "modify", .domain = "a.cn", .sub_domain = "www", .record_type = "A", .value = "1.1.1.1",
          .remark = "备注"},
         R"({"action":"domains_dns_operation","domain":"a.cn","mode":"modify","new_remark":"备注",)"
         R"("old_value":"1.1.1.1","record_type":"A","sub_domain":"www","user_temp_key":"k1"})"},
    };
    for (const Case& c : cases) {
        std::string result;
        EXPECT_EQ(exchange(c.op, R"({"code":0,"msg":"ok"})", &result), c.request);
        EXPECT_EQ(result, R"({"code":0,"msg":"ok"})");
    }
}

TEST_F(DnsAction, AWithdrawnKeyLogsOutOnlyWhenItIsTheClientsOwn) {
    // Withdrawn for a key the page supplied: the page gets the reply, the client stays signed in.
    DnsOperation op{.mode = "get_domains", .key = "stale"};
    std::string result;
    // This case must run first, as the logout below closes the link that both exchanges need.
    EXPECT_EQ(exchange(op, R"({"code":-2,"msg":"密钥无效"})", &result),
              R"({"action":"domains_dns_operation","mode":"get_domains","user_temp_key":"stale"})");
    EXPECT_EQ(result, R"({"code":-2,"msg":"密钥无效"})");
    EXPECT_TRUE(key_file_exists());
    EXPECT_NE(api_socket, INVALID_SOCKET);
    EXPECT_EQ(user_temp_key, "k1");

    // The same key as the client's own, passed by the page: the client logs out.
    op.key = "k1";
    exchange(op, R"({"code":-2,"msg":"密钥无效"})");
    EXPECT_FALSE(key_file_exists());
    EXPECT_EQ(api_socket, INVALID_SOCKET);
}

TEST_F(DnsAction, RepliesThatAreNotJsonComeBackUnchanged) {
    // Not done through exchange(), which leaves the sending side open after the reply.
    std::thread service([this] {
        read_request(server);
        send_bytes(server, to_hex("code:-2&msg:x"));
        shutdown(server, SD_SEND);  // the reply ends here, not at the 5 s wait
    });
    EXPECT_EQ(api_domains_dns_operation({.mode = "get_domains"}), "code:-2&msg:x");
    service.join();
    // The text contains code:-2, yet the client stays signed in: only a JSON reply with that code
    // logs it out.
    EXPECT_TRUE(key_file_exists());
}
