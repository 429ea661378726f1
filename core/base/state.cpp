#include "core/base/state.h"

#include <vector>

#include "core/base/text.h"

namespace ltu {

// The service's real addresses and secrets are build settings; the environment points the
// client at another service (the tests and the demo use a local stand-in).
#ifndef LTU_DEFAULT_API_HOST
#define LTU_DEFAULT_API_HOST "api.lantu.example"
#endif
#ifndef LTU_DEFAULT_BASE_URL
#define LTU_DEFAULT_BASE_URL "https://www.lantu.example"
#endif
#ifndef LTU_DEFAULT_API_KEY
#define LTU_DEFAULT_API_KEY "LTU-client-0f3a9c27e51b48d6a2c07e9b3d51f8a4-v25"
#endif
#ifndef LTU_DEFAULT_API_SUFFIX
#define LTU_DEFAULT_API_SUFFIX "l7u"
#endif

std::string setting_from_env(const char* name, const std::string& fallback) {
    std::wstring wname = utf8_to_wide(name);
    DWORD needed = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (needed <= 1) return fallback;
    std::vector<wchar_t> buf(needed);
    DWORD got = GetEnvironmentVariableW(wname.c_str(), buf.data(), needed);
    if (got == 0 || got >= needed) return fallback;
    return wide_to_utf8(std::wstring(buf.data(), got));
}

std::string api_host = setting_from_env("LTU_API_HOST", LTU_DEFAULT_API_HOST);
std::string api_port = setting_from_env("LTU_API_PORT", "5500");
std::string base_url = setting_from_env("LTU_BASE_URL", LTU_DEFAULT_BASE_URL);
std::string api_key = setting_from_env("LTU_API_KEY", LTU_DEFAULT_API_KEY);
std::string api_suffix = setting_from_env("LTU_API_SUFFIX", LTU_DEFAULT_API_SUFFIX);
std::string public_site_url = "https://www.lantu.example/";
std::string community_group_url = "https://www.lantu.example/community/";
const std::string client_version = "1.5.6";
const std::wstring client_version_w = utf8_to_wide(client_version);
const std::wstring console_title = L"岚途内网穿透-v" + client_version_w;
const std::string config_version = "1.1.3";
std::string curl_path = "curl";

std::string web_server_ip = "127.0.0.1";
std::string ui;
std::string server_ip;
std::string server_port;
std::string server_pass;
std::string local_ip = "127.0.0.1";
std::string local_port;
std::string agreement;
std::string offline;
std::string autoupdate_node = "true";
std::mutex settings_mutex;

std::string setting(const std::string& value) {
    std::lock_guard<std::mutex> lock(settings_mutex);
    return value;
}

void set_setting(std::string& target, std::string value) {
    std::lock_guard<std::mutex> lock(settings_mutex);
    target = std::move(value);
}

std::string frpc_config_text;
std::string easytier_config_text;

std::string current_tunnel_name = "mc";
std::string user_temp_key;
UserInfo user_info;

// Winsock stays started for the life of the process: the service link starts it for each
// connect attempt and cleans up after each failed attempt and each close for good, and those
// balanced calls must never end it for the client's other sockets.
static const bool winsock_held = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();

SOCKET api_socket = INVALID_SOCKET;
FairMutex api_socket_mutex;
std::mutex temp_key_mutex;
std::atomic<bool> client_running{true};

std::mutex update_task_mutex;
std::mutex update_info_mutex;
std::string latest_version;
std::string latest_update_log;
std::atomic<int> update_state{0};

}  // namespace ltu
