#pragma once
// LAN networks: one EasyTier daemon (lib\easytier-core.exe -c lib\easytier.toml) per network
// name, under the kill-on-close job, its status, and the operations the front ends call. Every
// function here takes networks_mutex itself; callers hold no lock of this file.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tunnels/child_job.h"
#include "tunnels/process_status.h"

namespace ltu {

extern std::mutex networks_mutex;                          // running_networks, network_status
extern std::map<std::string, ChildProcess> running_networks;
// Codes: -2 starting ("启动中...") or stopped ("已停止"), 0 connected, -1 failed. Never erased.
extern std::map<std::string, ProcessStatus> network_status;

// Starts the network's daemon and sets `reply` to a make_network_reply text once its monitor has
// a verdict, at the latest 30 s after the start (a daemon without one is then ended).
void start_network(const std::string& name, std::string& reply);
std::string start_network_result(const std::string& name);

// True when a running daemon of the name was ended.
bool stop_network(const std::string& name);
// True when at least one daemon was ended.
bool stop_all_networks();
// The names whose daemon still runs, in name order; entries of ended daemons are dropped.
std::vector<std::string> list_networks();
// make_network_reply of the name's status; code -2 and "网络不存在" for a name never started.
std::string get_network_status(const std::string& name);

// {"code":CODE,"msg":MSG,"data":{"network_name":NAME}}, valid JSON whatever the texts hold.
std::string make_network_reply(int code, const std::string& msg, const std::string& name);

// For a network's monitor: sets the status only while it still belongs to the monitor's daemon,
// so the end of an older or stopped daemon never overwrites a newer start's status.
void set_network_status_of(const std::string& name, DWORD process_id, ProcessStatus status);

}  // namespace ltu
