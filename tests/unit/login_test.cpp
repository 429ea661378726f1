/*
 * Tests the key's path from lib\key through the login request to the stored profile, and its
 * removal when the service withdraws it. KeyFile tests need only a folder and call the file and
 * heartbeat functions directly; Login tests run api_temp_login over the loopback link while a
 * thread answers as the service. The key, the profile and the socket are globals, so a test sets
 * those it depends on before it acts.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/base/state.h"
#include "core/link/heartbeat.h"
#include "core/link/login.h"
#include "core/link/service_wire.h"
#include "link_pair.h"

using namespace ltu;

namespace {

// Wine reports the archive bit beside the attributes that were set.
DWORD without_archive(DWORD attributes) { return attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE); }

class KeyFile : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        CreateDirectoryW(L"lib", nullptr);
    }
    static DWORD attributes() { return GetFileAttributesW(L"lib\\key"); }
};

class Login : public WithLink {
protected:
    void SetUp() override {
        WithLink::SetUp();
        CreateDirectoryW(L"lib", nullptr);
        // The profile is global and would otherwise carry values over from an earlier test.
        user_info = UserInfo{};
    }
};

}  // namespace

TEST_F(KeyFile, SavedKeyIsHiddenExactAndReplacesAnOlderHiddenOne) {
    save_key_file("first-key");
    // The file is hidden by now. Windows refuses to recreate a hidden file with CREATE_ALWAYS
    // unless the hidden attribute is given again, so this second save covers a case the first
    // cannot.
    save_key_file("key-2");
    EXPECT_EQ(read_file("lib\\key"), "key-2");
    EXPECT_EQ(without_archive(attributes()), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    std::string key = "unchanged";
    ASSERT_TRUE(load_key_file(key));
    EXPECT_EQ(key, "key-2");
    delete_key_file();
    EXPECT_EQ(attributes(), INVALID_FILE_ATTRIBUTES);
    // Deleting a key that is already gone must do no harm.
    delete_key_file();
    key = "unchanged";
    EXPECT_FALSE(load_key_file(key));
    // A failed load leaves the caller's string as it was.
    EXPECT_EQ(key, "unchanged");
}

TEST_F(KeyFile, LoadReadsTheFirstLineAndKeepsACarriageReturn) {
    write_file("lib\\key", "abc\r\nsecond line");
    std::string key;
    ASSERT_TRUE(load_key_file(key));
    // Only \n ends the line, so the \r of a CRLF file stays part of the key.
    EXPECT_EQ(key, "abc\r");
    write_file("lib\\key", "");
    // An empty file still loads, as an empty key; only a missing file made the load fail above.
    ASSERT_TRUE(load_key_file(key));
    EXPECT_EQ(key, "");
}

TEST_F(KeyFile, LoadReadsNoFurtherThanAKeyFileCanReach) {
    // A file with no line end in its first 4 KiB: what is read stops there, not at the file's end.
    write_file("lib\\key", std::string(8 << 20, 'k'));
    std::string key;
    ASSERT_TRUE(load_key_file(key));
    EXPECT_EQ(key, std::string(4096, 'k'));
}

TEST_F(KeyFile, ACopyPutsBackTheFilesOwnBytesOrNoFile) {
    // Taken before another key is tried in lib\key's place, given back when that key is refused.
    const std::string bytes = "key-of-user-20001\r\nnot part of the key\xff";
    write_file("lib\\key", bytes);
    const KeyFileCopy held = copy_key_file();
    EXPECT_EQ(held.state, KeyFileCopy::State::held);
    save_key_file("typo-key");
    // These bytes hold a second line and a 0xff, which loading would cut off and save_key_file
    // would refuse. The copy therefore has to go back as raw bytes, not as a key.
    restore_key_file(held);
    EXPECT_EQ(read_file("lib\\key"), bytes);
    EXPECT_EQ(without_archive(attributes()), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));

    delete_key_file();
    const KeyFileCopy absent = copy_key_file();
    EXPECT_EQ(absent.state, KeyFileCopy::State::absent);
    save_key_file("typo-key");
    restore_key_file(absent);
    // Restoring an absent state removes the key that was tried in the meantime.
    EXPECT_EQ(attributes(), INVALID_FILE_ATTRIBUTES);
}

TEST_F(KeyFile, KeyThatIsNotUtf8IsRefusedAndNeverSaved) {
    save_key_file("good");
    testing::internal::CaptureStdout();
    // The bytes 0xff and 0xfe never occur in UTF-8. The refusal has to come before the old file is
    // touched, or "good" would be lost.
    save_key_file("bad\xff\xfe");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\x1b[31m" + key_not_utf8_text + "\x1b[0m\n");
    EXPECT_EQ(read_file("lib\\key"), "good");
    EXPECT_TRUE(check_key_text("普通的密钥"));
}

TEST(UserProfile, LoginDataFillsOnlyTheFieldsItCarries) {
    user_info = UserInfo{};
    // Numbers such as 1001 and 7000 are stored as text. The user group is not in the data and
    // keeps its default.
    EXPECT_TRUE(store_user_info(R"({"users_id":1001,"users_name":"小明","users_email":"","node_port":7000})"));
    EXPECT_EQ(user_info.users_id, "1001");
    EXPECT_EQ(user_info.users_name, "小明");
    EXPECT_EQ(user_info.users_email, "获取邮箱失败");  // an empty field leaves the earlier value
    EXPECT_EQ(user_info.node_port, "7000");
    EXPECT_EQ(user_info.user_group, "default");

    testing::internal::CaptureStderr();
    EXPECT_FALSE(store_user_info(""));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "错误: 服务器响应为空\n");
}

TEST(UserProfile, NodeCheckPairsSetElevenFieldsUpToTheLastAmpersand) {
    user_info = UserInfo{};
    user_info.node_ip = "old";
    // Only text before the last & is read, so node_ip, which has no & after it, is dropped and
    // "old" stays. Of the two user_group pairs the later wins, and "junk" without a colon is
    // skipped. Unlike login data, an empty users_email does overwrite, and users_id is not taken
    // from these pairs.
    store_ping_user_info("users_id:9&user_group:vip&users_email:&user_group:svip&junk&node_ip:1.2.3.4");
    EXPECT_EQ(user_info.user_group, "svip");
    EXPECT_EQ(user_info.users_email, "");
    EXPECT_EQ(user_info.node_ip, "old");
    EXPECT_EQ(user_info.users_id, "");
}

TEST_F(Login, AcceptedKeyFillsTheProfileAndRewritesTheKeyHidden) {
    write_file("lib\\key", "key-1\nignored");
    std::string request;
    // api_temp_login waits for its answer on this thread, so the service's side needs its own. The
    // join comes before request is read, as the thread writes it.
    std::thread service([&] {
        request = read_request(server);
        send_bytes(server, to_hex(R"({"code":"0","msg":"ok","data":{"users_id":"7","users_name":"小红",)"
                                  R"("user_money":12.5,"node_ip":"10.0.0.1"}})"));
    });
    std::string answer = api_temp_login();
    service.join();
    EXPECT_EQ(request, R"({"action":"temp_login","user_temp_key":"key-1"})");
    EXPECT_EQ(get_reply_field(answer, "msg"), "ok");
    EXPECT_EQ(user_temp_key, "key-1");
    EXPECT_EQ(user_info.users_name, "小红");
    EXPECT_EQ(user_info.user_money, "12.5");
    EXPECT_EQ(user_info.node_ip, "10.0.0.1");
    // Only the first line was used as the key, and the rewrite drops the rest of the file.
    EXPECT_EQ(read_file("lib\\key"), "key-1");
    EXPECT_EQ(without_archive(GetFileAttributesW(L"lib\\key")), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
}

TEST_F(Login, WithdrawnKeyDeletesTheFileAndAStaleReplyIsNotTakenForTheAnswer) {
    write_file("lib\\key", "key-1");
    send_bytes(server, to_hex(R"({"code":"0","msg":"stale reply of an earlier action"})"));
    // Gives the stale bytes time to reach the client's end, so that they are already waiting when
    // the login starts and must be discarded before its own answer is read.
    Sleep(200);
    std::thread service([&] {
        read_request(server);
        send_bytes(server, to_hex(R"({"code":"-2","msg":"密钥无效"})"));
    });
    std::string answer = api_temp_login();
    service.join();
    EXPECT_EQ(answer, R"({"code":"-2","msg":"密钥无效"})");
    // Code -2 means the key is withdrawn, so its file goes too.
    EXPECT_EQ(GetFileAttributesW(L"lib\\key"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Login, NoKeyFileClosesTheLink) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(api_temp_login(), reply_key_load_failed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "临时密钥加载失败，请重新登录。\n");
    // Without a key there is nothing to send, and the link is closed for good, unlike the refusal
    // of a key that is not UTF-8, which leaves it open.
    EXPECT_EQ(api_socket, INVALID_SOCKET);
}

TEST_F(Login, KeyFileThatIsNotUtf8IsRefusedWithoutSendingAnything) {
    write_file("lib\\key", "\xff\xfekey");
    testing::internal::CaptureStdout();
    std::string answer = api_temp_login();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(get_reply_field(answer, "code"), "-1");
    EXPECT_EQ(get_reply_field(answer, "msg"), key_not_utf8_text);
    EXPECT_EQ(user_temp_key, "");
    // Nothing may arrive, so this waits out its full 300 ms; a longer limit would only slow the
    // test.
    EXPECT_EQ(read_request(server, 300), "");
    EXPECT_NE(api_socket, INVALID_SOCKET);
}

TEST_F(KeyFile, HeartbeatMinusTwoDropsOnlyTheKeyItCarried) {
    const std::string withdrawn = to_hex(R"({"code_heartbeat":"-2","message":"密钥已失效"})");
    write_file("lib\\key", "new-key");
    user_temp_key = "new-key";
    testing::internal::CaptureStdout();
    // The second argument is the key the heartbeat was sent with. This reply concerns a key that
    // has since been replaced, so its message is shown but the new key stays in memory and on
    // disk.
    handle_heartbeat_reply(withdrawn, "old-key");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\x1b[31m密钥已失效\x1b[0m\n");
    EXPECT_EQ(user_temp_key, "new-key");
    EXPECT_EQ(read_file("lib\\key"), "new-key");

    testing::internal::CaptureStdout();
    handle_heartbeat_reply(withdrawn, "new-key");
    testing::internal::GetCapturedStdout();
    // Here the withdrawn key is the current one, so both the memory copy and the file are dropped.
    EXPECT_EQ(user_temp_key, "");
    EXPECT_EQ(attributes(), INVALID_FILE_ATTRIBUTES);
}

TEST(HeartbeatReply, CodesAsTextOrNumber) {
    struct Case { std::string reply, printed; };
    // Code 0 prints nothing, whether or not there is a message. Code -5 adds a line about tunnels
    // before the message, and 3 stands for other codes, which print the message alone. The last
    // reply lacks its closing brace: it is not taken as a 0 but printed as an empty red line.
    const Case cases[] = {
        {R"({"code_heartbeat":0,"message":"fine"})", ""},
        {R"({"code_heartbeat":"-5","message":"停止"})", "没有运行的隧道\n\x1b[31m停止\x1b[0m\n"},
        {R"({"code_heartbeat":"3","message":"注意"})", "\x1b[31m注意\x1b[0m\n"},
        {R"({"code_heartbeat":"0")", "\x1b[31m\x1b[0m\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        handle_heartbeat_reply(to_hex(c.reply), "k");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.reply;
    }
}
