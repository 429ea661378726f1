#pragma once
// Tunnels: one frp client child per tunnel name and its status.
#include <map>
#include <mutex>
#include <string>

#include "core/base/unique_handle.h"
#include "tunnels/child_job.h"
#include "tunnels/process_status.h"

namespace ltu {

extern std::mutex tunnels_mutex;                          // running_tunnels, current_tunnel_name
extern std::map<std::string, ChildProcess> running_tunnels;
extern std::mutex tunnel_status_mutex;                    // tunnel_status
extern std::map<std::string, ProcessStatus> tunnel_status;

// Starts a tunnel and sets `reply` to its make_tunnel_reply text once the result is known (at the
// latest about 8 s after the frp client started). The caller holds tunnels_mutex.
void start_tunnel(const std::string& name, std::string& reply);
std::string start_tunnel_result(const std::string& name);

// Both expect the caller to hold tunnels_mutex.
bool stop_tunnel(const std::string& name);
bool stop_all_tunnels();

// For a tunnel's own monitor: takes tunnels_mutex and stops the tunnel only while its entry is
// still the process the monitor watches (a newer start of the name is left alone).
void stop_tunnel_of_monitor(const std::string& name, DWORD process_id);

// {"code":CODE,"msg":MSG,"data":{"tunnel_name":NAME}}
std::string make_tunnel_reply(int code, const std::string& msg, const std::string& name);

// Sets a tunnel's status under tunnel_status_mutex.
void set_tunnel_status(const std::string& name, ProcessStatus status);
// The same for a monitor: only while the status still belongs to the monitor's child, so the end
// of an older frp client of the name never overwrites a newer start's status. Caller holds
// tunnel_status_mutex. Returns whether it was set.
bool set_tunnel_status_locked(const std::string& name, DWORD process_id, ProcessStatus status);

}  // namespace ltu
