/*
 * Keeps the login key in a hidden file, signs in with it and copies the service's profile answer
 * into user_info. A login reads the key into user_temp_key, checks that it can be sent and
 * exchanges one request under the link's lock; with that lock released, it stores the profile or
 * deletes the key file, depending on the code. One table of profile fields serves both the login's
 * JSON answer and the node check's key:value text. temp_key_mutex guards the key and the profile
 * and is taken before api_socket_mutex.
 */
#include "core/link/login.h"

#include <iostream>
#include <mutex>

#include "core/base/file_read.h"
#include "core/base/file_replace.h"
#include "core/base/pacing.h"
#include "core/base/process_end.h"
#include "core/base/state.h"
#include "core/base/text.h"
#include "core/link/service_link.h"
#include "core/link/service_wire.h"
#include "core/update_check.h"

namespace ltu {

const std::string key_not_utf8_text = "临时密钥含有无效字符，请检查后重新输入。";

namespace {

const char* const key_file = "lib\\key";
const wchar_t* const key_file_w = L"lib\\key";
// A login key is a short line; a file longer than this is not one of ours.
constexpr std::size_t key_file_limit = 4096;

void write_key_file(std::string_view bytes) {
    // Replaced, never deleted first: a kill in the middle leaves the old key or the new one.
    if (replace_file(key_file_w, bytes, FILE_ATTRIBUTE_HIDDEN)) {
        std::cerr << "无法打开文件进行写入: " << key_file << std::endl;
    }
}

// The 13 profile fields by their JSON names.
struct ProfileField {
    const char* name;
    std::string UserInfo::*field;
};

const ProfileField profile_fields[] = {
    {"users_id", &UserInfo::users_id},
    {"users_uid", &UserInfo::users_uid},
    {"user_group", &UserInfo::user_group},
    {"users_email", &UserInfo::users_email},
    {"user_group_name", &UserInfo::user_group_name},
    {"user_money", &UserInfo::user_money},
    {"users_name", &UserInfo::users_name},
    {"users_opening_time", &UserInfo::users_opening_time},
    {"users_end_time", &UserInfo::users_end_time},
    {"node_ip", &UserInfo::node_ip},
    {"node_port", &UserInfo::node_port},
    {"return_port", &UserInfo::return_port},
    {"node_speed", &UserInfo::node_speed},
};

}  // namespace

bool check_key_text(const std::string& key) {
    if (is_valid_utf8(key)) return true;
    std::cout << "\x1b[31m" << key_not_utf8_text << "\x1b[0m" << std::endl;
    return false;
}

void save_key_file(const std::string& key) {
    if (!check_key_text(key)) return;
    write_key_file(key);
}

bool load_key_file(std::string& key) {
    const std::optional<std::string> text = read_file_head(key_file_w, key_file_limit);
    if (!text) return false;
    // Without a line feed, find gives npos and substr keeps the whole text; with one, "abc\nxyz"
    // gives "abc". An empty first line still counts as loaded and leaves the key empty.
    key = text->substr(0, text->find('\n'));
    return true;
}

void delete_key_file() {
    DeleteFileW(key_file_w);
}

KeyFileCopy copy_key_file() {
    if (std::optional<std::string> bytes = read_file_head(key_file_w, key_file_limit)) {
        return {KeyFileCopy::State::held, std::move(*bytes)};
    }
    // A failed read does not tell a missing file from one that cannot be opened, and restoring
    // "absent" deletes the file. So absent is reported just for the two not-found errors; any
    // other outcome is unreadable, which restore_key_file leaves alone.
    if (GetFileAttributesW(key_file_w) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {KeyFileCopy::State::absent, {}};
    }
    return {KeyFileCopy::State::unreadable, {}};
}

void restore_key_file(const KeyFileCopy& copy) {
    switch (copy.state) {
    case KeyFileCopy::State::absent:
        delete_key_file();
        break;
    case KeyFileCopy::State::held:
        write_key_file(copy.bytes);
        break;
    case KeyFileCopy::State::unreadable:
        break;
    }
}

bool store_user_info(const std::string& data) {
    if (data.empty()) {
        std::cerr << "错误: 服务器响应为空" << std::endl;
        return false;
    }
    for (const ProfileField& f : profile_fields) {
        std::string value = get_reply_field(data, f.name);
        // A field that comes back empty keeps its earlier value, so a partial answer does not
        // blank the profile.
        if (!value.empty()) user_info.*f.field = value;
    }
    return true;
}

bool store_ping_user_info(const std::string& answer) {
    // Taken here, unlike in store_user_info, so the caller must not already hold temp_key_mutex.
    std::lock_guard<std::mutex> lock(temp_key_mutex);
    size_t start = 0;
    for (size_t end; (end = answer.find('&', start)) != std::string::npos; start = end + 1) {
        std::string_view segment(answer.data() + start, end - start);
        for (const ProfileField& f : profile_fields) {
            std::string_view name = f.name;
            if (name == "users_id" || name == "users_uid") continue;
            // The colon must follow the name directly: "user_group_name:x" does not match
            // "user_group", whose next character there is an underscore. The size test comes first
            // so that the index stays inside the segment. "node_ip:" matches too and clears its
            // field.
            if (segment.size() > name.size() && segment.substr(0, name.size()) == name && segment[name.size()] == ':') {
                user_info.*f.field = std::string(segment.substr(name.size() + 1));
            }
        }
    }
    return true;
}

std::string api_temp_login() {
    if (!load_key_file(user_temp_key)) {
        std::cout << "临时密钥加载失败，请重新登录。" << std::endl;
        // Takes api_socket_mutex itself, so it has to run outside the locked block below.
        end_api_link();
        return reply_key_load_failed;
    }
    if (!check_key_text(user_temp_key)) {
        user_temp_key.clear();
        return nlohmann::json{{"code", -1}, {"msg", key_not_utf8_text}}.dump();
    }
    const std::optional<std::string> request = ApiRequest("temp_login", user_temp_key).text();
    if (!request) return reply_request_not_text;
    std::string answer;
    {
        // Covers the exchange alone: the file work and a possible client update below do not keep
        // other exchanges waiting for the link.
        std::lock_guard<FairMutex> lock(api_socket_mutex);
        if (api_socket == INVALID_SOCKET) return reply_disconnected;
        // A late reply to an action that stopped waiting must not be taken for the login's.
        drain_socket(api_socket);
        send_text(api_socket, *request);
        char buffer[3072] = {};
        int got = recv_once(api_socket, buffer, 3071, link_reply_limit_ms);
        if (got <= 0) return reply_disconnected;
        answer = hex_decode(std::string_view(buffer, static_cast<size_t>(got)));
    }
    std::string code = get_reply_field(answer, "code");
    if (code == "-2") {
        delete_key_file();
        return answer;
    }
    if (code == "0") {
        // False here means code "0" came with no "data"; the client then runs the update and ends
        // instead of going on without a profile.
        if (!store_user_info(get_reply_field(answer, "data"))) {
            std::cout << "登录信息不完整，登录失败。" << std::endl;
            std::cout << "准备更新客户端" << std::endl;
            update_client("update");
            pause_for(std::chrono::seconds(5));
            end_process(0);
        }
        save_key_file(user_temp_key);
    }
    return answer;
}

}  // namespace ltu
