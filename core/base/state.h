#pragma once
// Program-wide state of the client core: settings, the service's addresses, the signed-in user,
// the service link and the update state. Every object gets its default when the program is
// loaded, before main runs, and lives until the process ends.
//
// Lock order (program-wide; every path keeps to it, none takes two of these the other way round):
//   web_api_mutex      before tunnels_mutex, networks_mutex, broadcast_mutex, child_job_mutex,
//                      temp_key_mutex, api_socket_mutex and the update locks;
//   tunnels_mutex      before tunnel_status_mutex, temp_key_mutex, api_socket_mutex, child_job_mutex;
//   tunnel_status_mutex before temp_key_mutex;
//   temp_key_mutex     before web_session_mutex, api_socket_mutex and the update locks;
//   api_socket_mutex   before the update locks;
//   update_task_mutex  before update_info_mutex;
//   settings_mutex     last: held only for a copy or an assignment of settings, so it may be
//                      taken while any other lock is held and no lock is taken while it is held.
// The lock around the write of update.exe (core/updater_handoff.cpp) is taken last, with nothing
// else taken while it is held.
// No thread waits for web_api_mutex, tunnels_mutex or tunnel_status_mutex while it holds
// temp_key_mutex (the heartbeat copies the key and the tunnel name one after the other), and none
// takes temp_key_mutex while it holds api_socket_mutex (a service action copies the key first).
#include <atomic>
#include <mutex>
#include <string>

#include "core/base/fair_mutex.h"
#include "core/base/win32.h"

namespace ltu {

// --- The service's addresses, versions and secrets. Compiled-in defaults; each of the
// environment variables named beside it overrides the default when it is set and not empty.
extern std::string api_host;             // LTU_API_HOST
extern std::string api_port;             // LTU_API_PORT, default "5500"
extern std::string base_url;             // LTU_BASE_URL, https://host without a closing slash
extern std::string api_key;              // LTU_API_KEY, 47 ASCII characters; never printed
extern std::string api_suffix;           // LTU_API_SUFFIX, 3 ASCII characters
extern std::string public_site_url;
extern std::string community_group_url;
extern const std::string client_version;  // "1.5.6"
extern const std::wstring client_version_w;
extern const std::wstring console_title;  // L"岚途内网穿透-v" + client_version_w
extern const std::string config_version;  // "1.1.3"
extern std::string curl_path;            // "curl", or "lib\\curl.exe" once start-up wrote it

// --- Settings from config.ini, guarded by settings_mutex: the console changes them (the commands
// config and gxnode, the tunnel settings menu) while the web console's and the tunnels' threads
// read them. Every write holds the lock; a thread reads a copy taken under it (setting()).
extern std::string web_server_ip;
extern std::string ui;
extern std::string server_ip;
extern std::string server_port;
extern std::string server_pass;
extern std::string local_ip;
extern std::string local_port;
extern std::string agreement;
extern std::string offline;
extern std::string autoupdate_node;
extern std::mutex settings_mutex;

// A copy of one of the settings above, taken under settings_mutex; and a write of one.
std::string setting(const std::string& value);
void set_setting(std::string& target, std::string value);

// --- Service data kept between calls.
extern std::string frpc_config_text;      // guarded by tunnels_mutex
extern std::string easytier_config_text;   // written by lan_model only, under api_socket_mutex

// --- The user.
extern std::string current_tunnel_name;   // guarded by tunnels_mutex; default "mc"
extern std::string user_temp_key;         // guarded by temp_key_mutex

// What users_email holds until the service names an address: a login keeps it when the answer's
// address is empty.
inline constexpr const char* users_email_unknown = "获取邮箱失败";

// The signed-in user's profile; its fields are written only under temp_key_mutex.
struct UserInfo {
    std::string users_id;
    std::string users_uid;
    std::string user_group = "default";
    std::string users_email = users_email_unknown;
    std::string user_group_name = "普通用户";
    std::string user_money = "0.00";
    std::string users_name = "未知用户";
    std::string users_opening_time;
    std::string users_end_time;
    std::string node_ip;
    std::string node_port;
    std::string return_port;
    std::string node_speed;
};
extern UserInfo user_info;

// --- The service link and the process.
extern SOCKET api_socket;                 // INVALID_SOCKET when there is no connection
// Fair: the reconnect loop lets it go between its attempts, and a waiting exchange then gets it.
extern FairMutex api_socket_mutex;
extern std::mutex temp_key_mutex;
extern std::atomic<bool> client_running;

// --- Update state.
extern std::mutex update_task_mutex;
extern std::mutex update_info_mutex;
extern std::string latest_version;        // guarded by update_info_mutex
extern std::string latest_update_log;     // guarded by update_info_mutex
extern std::atomic<int> update_state;     // 0 idle, 1 downloading, 2 installing

// The value of an environment variable as UTF-8, or `fallback` when it is absent or empty.
std::string setting_from_env(const char* name, const std::string& fallback);

}  // namespace ltu
