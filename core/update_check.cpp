#include "core/update_check.h"

#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>

#include "core/base/child_process.h"
#include "core/base/pacing.h"
#include "core/base/process_end.h"
#include "core/base/result_json.h"
#include "core/base/state.h"
#include "core/base/text.h"
#include "core/base/version.h"
#include "core/base/web_backend.h"
#include "core/link/service_wire.h"
#include "core/update_download.h"
#include "core/updater_handoff.h"
#include "tunnels/easytier_cli.h"

namespace ltu {
namespace {

const char* const check_failed_text = "检查更新失败，请检查网络连接。";
const char* const download_failed_line = "下载更新包失败了";
const char* const handoff_failed_text = "更新失败，启动运行程序错误";
const char* const updated_text = "更新成功！";
const char* const current_text = "当前为最新版本";
// How long the web console's first start waits for the updater that puts the page files in place.
constexpr DWORD web_files_install_limit_ms = 60000;

// Each line these checks print stands on its own and reaches the console at once.
void say(const std::string& line) { std::cout << line << std::endl; }

// What "easytier-core -V" prints, with the limits of every other EasyTier query: a daemon that
// does not answer cannot hold up start-up or a network start.
std::string easytier_version_output(const wchar_t* command_line) {
    std::optional<std::string> output =
        exec_capture_bounded(command_line, easytier_cli_time_limit_ms, easytier_cli_output_limit);
    return output ? trim_trailing_space(*output) : std::string();
}

// The 0 -> 1 -> 2 -> 0 moves of update_state, each one atomic exchange.
void set_update_state(int state) { update_state.exchange(state); }

// The web console's and EasyTier's install: download the package and start the updater on it,
// which goes on by itself (`updater`, when given, receives its process). The failure's
// ResultJson, or nothing once the updater has started.
std::optional<std::string> hand_over_package(const char* progress_line, const char* file_name,
                                             const std::string& address, const wchar_t* parameters,
                                             const char* download_failed_text, UniqueHandle* updater = nullptr) {
    say(progress_line);
    if (!download_package(file_name, address)) {
        say(download_failed_line);
        return result_json(-1, download_failed_text);
    }
    if (!start_updater(parameters, updater)) {
        say(handoff_failed_text);
        return result_json(-1, handoff_failed_text);
    }
    return std::nullopt;
}

}  // namespace

std::string update_client(const std::string& mode) {
    const std::string answer = https_get("/service/update/update.php");
    if (answer.empty()) {
        say(std::string("\x1b[41;37m") + check_failed_text + "\x1b[0m");
        return result_json(-1, check_failed_text);
    }
    const std::string version = get_reply_field(answer, "version");
    const std::string update_log = get_reply_field(answer, "update_log");
    const std::string address = get_reply_field(answer, "update_address");
    const bool forced = get_reply_field(answer, "forced_update") == "true";

    if (!is_newer_version(version, client_version)) {
        say(std::string("\x1b[32m") + current_text + "\x1b[0m");
        return result_json(0, current_text);
    }
    std::unique_lock<std::mutex> task(update_task_mutex, std::try_to_lock);
    if (!task.owns_lock()) {
        say("已有更新任务正在进行，忽略本次触发");
        return result_json(-1, "正在更新中，请稍候");
    }
    (void)write_updater();  // on failure it has said so; the hand-off then finds out

    if (!forced && mode != "update") {
        say("\x1b[41;37m请注意更新 最新版本：" + version + "\x1b[0m");
        say(update_log);
        return answer;
    }

    {
        std::lock_guard<std::mutex> info(update_info_mutex);
        latest_version = version;
        latest_update_log = update_log;
    }
    set_update_state(1);
    if (forced) {
        say("\x1b[41;37m强制更新 版本：" + version + "\x1b[0m");
        say(update_log);
    } else {
        say("\x1b[41;37m最新版本：" + version + "\x1b[0m");
        say(update_log);
        say("\x1b[41;37m即将进行更新\x1b[0m");
    }
    pause_for(std::chrono::milliseconds(5000));

    say("正在下载程序更新包");
    if (!download_package("update.zip", address)) {
        say(download_failed_line);
        set_update_state(0);
        return result_json(-1, "下载更新包失败了！");
    }
    set_update_state(2);
    const bool started = forced ? start_updater_in_own_console() : start_updater(client_package_parameters);
    // The updater waits until this program's file is free before it replaces it.
    if (started) end_process(0);
    say(handoff_failed_text);
    set_update_state(0);
    return result_json(-1, handoff_failed_text);
}

namespace {

std::string web_files_update(const std::string& current_version, const std::string& mode, UniqueHandle* updater) {
    const std::string answer = https_get("/service/update/update_web.php");
    if (answer.empty()) return result_json(-1, check_failed_text);
    if (!is_newer_version(get_reply_field(answer, "version"), current_version)) return result_json(0, current_text);
    (void)write_updater();
    if (mode != "update") return answer;

    if (std::optional<std::string> failure =
            hand_over_package("正在下载web更新包", "update_web.zip", get_reply_field(answer, "update_address"),
                              web_package_parameters, "下载更新包失败了！", updater)) {
        return *failure;
    }
    say("web更新完成！");  // handed over: the updater is still unpacking
    return result_json(0, updated_text);
}

}  // namespace

std::string update_web_files(const std::string& current_version, const std::string& mode) {
    return web_files_update(current_version, mode, nullptr);
}

std::string install_missing_web_files() {
    UniqueHandle updater;
    std::string result = web_files_update("1.0.0", "update", &updater);
    // However long the unpacking takes on this machine; an updater that hangs is given up.
    if (updater) WaitForSingleObject(updater.get(), web_files_install_limit_ms);
    return result;
}

std::string easytier_version() {
    std::string output = easytier_version_output(L"lib\\easytier-core.exe -V");
    if (output.empty()) output = easytier_version_output(L".\\lib\\easytier-core.exe -V");
    if (output.empty()) {
        say("无法执行easytier-core.exe，请确保文件存在且路径正确");
        return {};
    }
    return first_three_part_version(output);
}

std::string update_easytier(const std::string& mode) {
    std::string installed = easytier_version();
    if (installed.empty()) installed = "1.0.0";
    const std::string answer = https_get("/service/update/update_easytier.php", {{"version", installed}});
    if (answer.empty()) return result_json(-1, check_failed_text);
    const bool forced = get_reply_field(answer, "forced_update") == "true";
    if (!forced && mode != "update") return answer;
    // The service, not the client, decides whether a newer EasyTier exists.
    if (get_reply_field(answer, "code") == "0") return answer;

    (void)write_updater();
    if (std::optional<std::string> failure =
            hand_over_package("正在下载easytier更新包", "update_easytier.zip", get_reply_field(answer, "update_address"),
                              easytier_package_parameters, "下载easytier更新包失败了！")) {
        return *failure;
    }
    return result_json(0, updated_text);
}

}  // namespace ltu
