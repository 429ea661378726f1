#include "core/link/lan_actions.h"

#include <algorithm>
#include <iostream>

#include "core/base/file_replace.h"
#include "core/base/result_json.h"
#include "core/base/state.h"
#include "core/link/service_actions.h"
#include "core/link/service_wire.h"

namespace ltu {
namespace {

const wchar_t kConfigPath[] = L"lib/easytier.toml";

ActionCall mode_call(const std::string& mode, const std::string& value, const std::string& value2) {
    return ActionCall().with("mode", mode).with("value", value).with("value2", value2);
}

std::string failure(const std::string& reason) {
    std::cerr << reason << std::endl;
    return reason;
}

}  // namespace

std::string api_ltupro_mode(const std::string& mode, const std::string& value, const std::string& value2) {
    return run_service_action(actions::ltupro_mode, mode_call(mode, value, value2));
}

std::optional<std::string> write_easytier_config(const std::string& text) {
    if (!CreateDirectoryW(L"lib", nullptr)) {
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) std::cerr << "创建lib目录失败，错误码: " << error << std::endl;
    }
    // Stored as a text-mode stream stores it: every line feed becomes carriage return, line feed.
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    // Replaced whole: a kill or a failure leaves the older configuration, never a missing or
    // partial one.
    if (std::optional<FileReplaceFailure> failed = replace_file(kConfigPath, bytes, FILE_ATTRIBUTE_HIDDEN)) {
        const std::string code = std::to_string(failed->error);
        switch (failed->step) {
        case FileReplaceFailure::Step::create: return failure("无法创建配置文件: lib/easytier.toml，错误码: " + code);
        case FileReplaceFailure::Step::write: return failure("写入配置文件失败，错误码: " + code);
        case FileReplaceFailure::Step::move: return failure("删除旧配置文件失败，错误码: " + code);
        }
    }
    return std::nullopt;
}

std::string api_lan_model(const std::string& mode, const std::string& value, const std::string& value2) {
    ActionCall call = mode_call(mode, value, value2);
    // Runs while the link's lock is held: the file is complete before the caller can start a daemon.
    call.on_reply = [mode](const ActionReply& reply, const ActionUser& user) -> std::optional<std::string> {
        if (reply.code != "0") return std::nullopt;
        if (mode == "Create_a_network") std::cout << "\x1b[33m网络名：" << user.users_id << "\x1b[0m" << std::endl;
        easytier_config_text = get_reply_field(reply.text, "config");
        if (std::optional<std::string> reason = write_easytier_config(easytier_config_text)) {
            return result_json(-1, *reason);
        }
        return std::nullopt;
    };
    return run_service_action(actions::lan_model, call);
}

}  // namespace ltu
