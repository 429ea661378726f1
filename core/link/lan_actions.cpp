#include "core/link/lan_actions.h"

#include <algorithm>
#include <iostream>

#include "core/base/result_json.h"
#include "core/base/state.h"
#include "core/base/unique_handle.h"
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
    if (GetFileAttributesW(kConfigPath) != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesW(kConfigPath, FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(kConfigPath)) {
            const DWORD error = GetLastError();
            return failure("删除旧配置文件失败，错误码: " + std::to_string(error));
        }
    }
    UniqueHandle file(CreateFileW(kConfigPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        return failure("无法创建配置文件: lib/easytier.toml，错误码: " + std::to_string(error));
    }
    // Stored as a text-mode stream stores it: every line feed becomes carriage return, line feed.
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    size_t written = 0;
    while (written < bytes.size()) {
        DWORD done = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - written, 1u << 20));
        if (!WriteFile(file.get(), bytes.data() + written, chunk, &done, nullptr) || done == 0) {
            const DWORD error = GetLastError();
            file.reset();
            DeleteFileW(kConfigPath);  // a partial file must not pass for the network's configuration
            return failure("写入配置文件失败，错误码: " + std::to_string(error));
        }
        written += done;
    }
    file.reset();
    if (!SetFileAttributesW(kConfigPath, FILE_ATTRIBUTE_HIDDEN)) {
        const DWORD error = GetLastError();  // read before the stream write can change it
        std::cerr << "设置文件隐藏属性失败，错误码: " << error << std::endl;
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
