// The LAN network and personal-node actions against a test's own end of the link, and the
// configuration file that a confirmed lan_model leaves in lib\.
#include <gtest/gtest.h>

#include <thread>

#include "core/base/state.h"
#include "core/base/unique_handle.h"
#include "core/link/lan_actions.h"
#include "link_pair.h"

using namespace ltu;

namespace {

class LanActions : public WithLink {
protected:
    void SetUp() override {
        WithLink::SetUp();
        CreateDirectoryW(L"lib", nullptr);
        user_temp_key = "k1";
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        user_info.users_id = "1001";
    }

    // Runs the action while the service's side reads the request and answers `reply`.
    template <typename Action>
    std::string exchange(const std::string& reply, Action action, std::string* request = nullptr,
                         std::string* printed = nullptr) {
        std::thread service([&] {
            std::string got = read_request(server);
            if (request) *request = got;
            send_bytes(server, to_hex(reply));
        });
        testing::internal::CaptureStdout();
        std::string text = action();
        std::string out = testing::internal::GetCapturedStdout();
        if (printed) *printed = out;
        service.join();
        return text;
    }

    static DWORD attributes() { return GetFileAttributesW(L"lib\\easytier.toml"); }
};

}  // namespace

TEST_F(LanActions, ConfirmedJoinWritesTheConfigurationHiddenWithCrLf) {
    write_file("lib\\easytier.toml", "old network");
    std::string request, printed;
    const std::string reply = R"({"code":"0","msg":"加入成功","config":"a = 1\nb = \"x\""})";
    EXPECT_EQ(exchange(reply, [] { return api_lan_model("Join_the_network", "net", "pw"); }, &request, &printed),
              reply);
    EXPECT_EQ(request, R"({"action":"lan_model","mode":"Join_the_network","user_temp_key":"k1","value":"net","value2":"pw"})");
    EXPECT_EQ(printed, "");  // a confirmed reply's msg is not printed
    EXPECT_EQ(read_file("lib\\easytier.toml"), "a = 1\r\nb = \"x\"");
    EXPECT_NE(attributes() & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(easytier_config_text, "a = 1\nb = \"x\"");

    // A deletion without "config" leaves an empty hidden file in place of the old one.
    exchange(R"({"code":0,"msg":"已删除"})", [] { return api_lan_model("Delete_network", "net", "1001"); });
    EXPECT_EQ(read_file("lib\\easytier.toml"), "");
    EXPECT_NE(attributes() & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(LanActions, CreatePrintsTheNetworkNameAndRefusalsChangeNothing) {
    std::string printed;
    exchange(R"({"code":"0","msg":"ok","config":"c"})", [] { return api_lan_model("Create_a_network", "1.2.3.4", "pw"); },
             nullptr, &printed);
    EXPECT_EQ(printed, "\x1b[33m网络名：1001\x1b[0m\n");

    exchange(R"({"code":"3","msg":"网络已满"})", [] { return api_lan_model("Join_the_network", "n", "p"); }, nullptr,
             &printed);
    EXPECT_EQ(printed, "\x1b[31m网络已满\x1b[0m\n");
    EXPECT_EQ(read_file("lib\\easytier.toml"), "c");
    EXPECT_EQ(easytier_config_text, "c");
}

// The old file cannot be deleted (another program holds it open): the service's "0" does not
// pass, so a join never starts the daemon on the older network's file.
TEST_F(LanActions, AFileThatCannotBeReplacedFailsTheAction) {
    write_file("lib\\easytier.toml", "old network");
    UniqueHandle held(CreateFileW(L"lib\\easytier.toml", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    const std::string text =
        exchange(R"({"code":0,"msg":"ok","config":"new"})", [] { return api_lan_model("Join_the_network", "n", "p"); });
    EXPECT_EQ(text.rfind(R"({"code":-1,"msg":"删除旧配置文件失败，错误码: )", 0), 0u) << text;
    held.reset();
    EXPECT_EQ(read_file("lib\\easytier.toml"), "old network");
}

TEST_F(LanActions, PersonalNodeOrderSendsRegionAndHours) {
    std::string request, printed;
    const std::string reply = R"({"code":"0","msg":"节点部署成功"})";
    EXPECT_EQ(exchange(reply, [] { return api_ltupro_mode("Create_a_node", "3", "24"); }, &request, &printed), reply);
    EXPECT_EQ(request, R"({"action":"ltupro_mode","mode":"Create_a_node","user_temp_key":"k1","value":"3","value2":"24"})");
    EXPECT_EQ(printed, "\x1b[33m节点部署中 预计 1~3分钟\x1b[0m\n\x1b[33m节点部署成功\x1b[0m\n");
}
