// The client's update checks against fake_curl.exe, which serves the service's answers and the
// packages from files of the test's folder. No case here may reach a hand-off that succeeds: that
// would end the test program (the end-to-end tests run those).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/base/state.h"
#include "core/base/text.h"
#include "core/update_check.h"
#include "payloads/payloads.h"
#include "fake_curl_folder.h"

using namespace ltu;

namespace {

const std::string update_page = "update_update_php";
const std::string web_page = "update_update_web_php";
const std::string easytier_page = "update_update_easytier_php_version_1_0_0";
// The package address below as fake_curl names its file.
const std::string package_address = "https://svc.example/files/pkg.zip";
const std::string package_file = "https___svc_example_files_pkg_zip";

class UpdateChecks : public InFakeCurlFolder {
protected:
    void SetUp() override {
        InFakeCurlFolder::SetUp();
        update_state = 0;
        std::lock_guard<std::mutex> lock(update_info_mutex);
        latest_version.clear();
        latest_update_log.clear();
    }

    static std::string client_answer(const std::string& version, const std::string& forced = "false") {
        return R"({"forced_update":")" + forced + R"(","update_address":")" + package_address +
               R"(","update_log":"修复若干问题","version":")" + version + R"("})";
    }
    static bool updater_written() { return read_file("update.exe").size() == updater_image().size(); }
    static std::string latest() {
        std::lock_guard<std::mutex> lock(update_info_mutex);
        return latest_version + "|" + latest_update_log;
    }
    template <typename Call>
    static std::string printed(Call&& call, std::string& result) {
        testing::internal::CaptureStdout();
        result = call();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(UpdateChecks, ClientCheckThatFindsNothingToInstall) {
    const struct {
        const char* page;  // nullptr: the service gives no answer
        const char* result;
        const char* printed;
    } cases[] = {
        {nullptr, R"({"code":-1,"msg":"检查更新失败，请检查网络连接。"})", "\x1b[41;37m检查更新失败，请检查网络连接。\x1b[0m\n"},
        {"<html><body>502</body></html>", R"({"code":-1,"msg":"检查更新失败，请检查网络连接。"})",
         "\x1b[41;37m检查更新失败，请检查网络连接。\x1b[0m\n"},
        {R"({"code":0})", R"({"code":0,"msg":"当前为最新版本"})", "\x1b[32m当前为最新版本\x1b[0m\n"},
        {"version:1.5.6&update_log:x&", R"({"code":0,"msg":"当前为最新版本"})", "\x1b[32m当前为最新版本\x1b[0m\n"},
        {R"({"version":"1.5.5","forced_update":"true"})", R"({"code":0,"msg":"当前为最新版本"})",
         "\x1b[32m当前为最新版本\x1b[0m\n"},
    };
    for (const auto& c : cases) {
        DeleteFileW(utf8_to_wide(update_page).c_str());
        if (c.page) write_file(update_page, c.page);
        std::string result;
        EXPECT_EQ(printed([] { return update_client("update"); }, result), c.printed) << (c.page ? c.page : "none");
        EXPECT_EQ(result, c.result);
        EXPECT_FALSE(updater_written());
    }
}

TEST_F(UpdateChecks, NoticeModeAnnouncesANewerVersionAndReturnsTheAnswer) {
    // 1.5.10 is newer than 1.5.6 as a version, though it sorts before it byte by byte.
    write_file(update_page, client_answer("1.5.10"));
    std::string result;
    EXPECT_EQ(printed([] { return update_client("inspection"); }, result),
              "\x1b[41;37m请注意更新 最新版本：1.5.10\x1b[0m\n修复若干问题\n");
    EXPECT_EQ(result, client_answer("1.5.10"));
    EXPECT_TRUE(updater_written());
    EXPECT_EQ(update_state.load(), 0);
    EXPECT_EQ(latest(), "|");
    EXPECT_EQ(read_file("urls.log"), "https://svc.example/service/update/update.php\n");
}

TEST_F(UpdateChecks, FailedClientDownloadLeavesNothingToHandOver) {
    // A missing package (curl -f fails) and an answer that is no ZIP (an error page saved with a
    // success status): each is a failed download, the client goes on and the state is idle again.
    for (const char* package : {static_cast<const char*>(nullptr), "<html>404</html>", "PK"}) {
        write_file(update_page, client_answer("1.6.0"));
        DeleteFileW(utf8_to_wide(package_file).c_str());
        if (package) write_file(package_file, package);
        std::string result;
        std::string out = printed([] { return update_client("update"); }, result);
        EXPECT_EQ(result, R"({"code":-1,"msg":"下载更新包失败了！"})");
        EXPECT_EQ(out, "\x1b[41;37m最新版本：1.6.0\x1b[0m\n修复若干问题\n\x1b[41;37m即将进行更新\x1b[0m\n"
                       "正在下载程序更新包\n下载更新包失败了\n");
        EXPECT_EQ(update_state.load(), 0);
        EXPECT_EQ(latest(), "1.6.0|修复若干问题");
    }
    // Forced, whatever the mode asked.
    write_file(update_page, client_answer("1.6.0", "true"));
    std::string result;
    std::string out = printed([] { return update_client("inspection"); }, result);
    EXPECT_EQ(result, R"({"code":-1,"msg":"下载更新包失败了！"})");
    EXPECT_EQ(out.substr(0, out.find('\n')), "\x1b[41;37m强制更新 版本：1.6.0\x1b[0m");
}

TEST_F(UpdateChecks, WebFilesCheckAsksOrFails) {
    std::string result;
    EXPECT_EQ(printed([] { return update_web_files("1.0.0", "update"); }, result), "");
    EXPECT_EQ(result, R"({"code":-1,"msg":"检查更新失败，请检查网络连接。"})");

    const std::string answer = R"({"version":"1.0.10","update_address":")" + package_address + R"("})";
    write_file(web_page, answer);
    EXPECT_EQ(update_web_files("1.0.10", "update"), R"({"code":0,"msg":"当前为最新版本"})");
    EXPECT_FALSE(updater_written());
    // Newer, but only asked: update.exe is written all the same, nothing is downloaded.
    EXPECT_EQ(update_web_files("1.0.9", "inspection"), answer);
    EXPECT_TRUE(updater_written());
    EXPECT_EQ(read_file("urls.log").find(package_address), std::string::npos);

    write_file(package_file, "not a zip");
    EXPECT_EQ(printed([] { return update_web_files("1.0.9", "update"); }, result), "正在下载web更新包\n下载更新包失败了\n");
    EXPECT_EQ(result, R"({"code":-1,"msg":"下载更新包失败了！"})");
    EXPECT_EQ(update_state.load(), 0);
}

TEST_F(UpdateChecks, EasyTierCheckSendsTheInstalledVersionAndLetsTheServiceDecide) {
    // No EasyTier: it counts as 1.0.0.
    std::string result;
    EXPECT_EQ(printed(easytier_version, result), "无法执行easytier-core.exe，请确保文件存在且路径正确\n");
    EXPECT_EQ(result, "");

    const std::string nothing = R"({"code":"0","msg":"已是最新版本"})";
    write_file(easytier_page, nothing);
    EXPECT_EQ(update_easytier("update"), nothing);
    EXPECT_FALSE(updater_written());
    EXPECT_NE(read_file("urls.log").find("https://svc.example/service/update/update_easytier.php?version=1.0.0\n"),
              std::string::npos);

    // Offered but only asked, then offered as forced with a package that is no ZIP.
    const std::string offer = R"({"code":"1","forced_update":"false","update_address":")" + package_address + R"("})";
    write_file(easytier_page, offer);
    EXPECT_EQ(update_easytier("inspection"), offer);
    EXPECT_FALSE(updater_written());
    write_file(easytier_page, R"({"code":"1","forced_update":"true","update_address":")" + package_address + R"("})");
    write_file(package_file, "MZ not a zip");
    std::string out = printed([] { return update_easytier("inspection"); }, result);
    EXPECT_EQ(result, R"({"code":-1,"msg":"下载easytier更新包失败了！"})");
    EXPECT_NE(out.find("正在下载easytier更新包\n下载更新包失败了\n"), std::string::npos);
    EXPECT_TRUE(updater_written());
}

// Run with the client's pauses at their full length (its own CTest entry): the first update's 5 s
// pause outlasts the second call's own check, on a busy machine too.
class UpdatePause : public UpdateChecks {};

TEST_F(UpdatePause, SecondClientUpdateDuringThePauseIsRefusedAtOnce) {
    write_file(update_page, client_answer("1.6.0"));  // no package: the first update fails after its pause
    std::atomic<bool> first_done{false};
    auto first = std::async(std::launch::async, [&] {
        std::string result = update_client("update");
        first_done = true;
        return result;
    });
    ASSERT_TRUE(wait_until([] { return update_state.load() == 1; }, 60000));

    EXPECT_EQ(update_client("update"), R"({"code":-1,"msg":"正在更新中，请稍候"})");
    // Answered while the first one still holds the update: it did not wait for it.
    EXPECT_EQ(update_state.load(), 1);
    EXPECT_FALSE(first_done.load());
    EXPECT_EQ(first.get(), R"({"code":-1,"msg":"下载更新包失败了！"})");
    EXPECT_EQ(update_state.load(), 0);
}

}  // namespace
