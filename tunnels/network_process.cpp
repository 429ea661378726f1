/*
 * Runs one daemon process per network name and keeps a status for each. A start launches the child
 * with its output on a pipe, gives the read end to a monitor thread and then polls network_status
 * until the monitor reports through set_network_status_of or 30 seconds pass. Both maps share
 * networks_mutex, which the start lets go between polls so that the monitor can write its verdict.
 * The owner process id in a status ties it to one child, so late words from an earlier child are
 * dropped.
 */
#include "tunnels/network_process.h"

#include <chrono>
#include <iostream>

#include "core/base/result_json.h"
#include "tunnels/easytier_update.h"
#include "tunnels/network_monitor.h"

namespace ltu {

std::mutex networks_mutex;
std::map<std::string, ChildProcess> running_networks;
std::map<std::string, ProcessStatus> network_status;

namespace {

const char kStartFailed[] = "启动失败，请关闭防火墙和杀毒程序";
const char kStartTimedOut[] = "启动超时（30秒内未检测到网络连接）";
constexpr auto kStartWait = std::chrono::seconds(30);

// Ends a running entry: true when it ran and TerminateProcess succeeded.
bool terminate_entry(ChildProcess& child) {
    // An entry that has already ended gives false too, so stop_all_networks leaves it in the map.
    return process_running(child) && TerminateProcess(child.process.get(), 0);
}

// The stopped state; no monitor owns it any more, so the ended daemon's last words leave it.
void mark_stopped_locked(const std::string& name) { network_status[name] = {-2, "已停止", true}; }

}  // namespace

std::string make_network_reply(int code, const std::string& msg, const std::string& name) {
    return "{\"code\":" + std::to_string(code) + ",\"msg\":" + json_quote(msg) +
           ",\"data\":{\"network_name\":" + json_quote(name) + "}}";
}

void set_network_status_of(const std::string& name, DWORD process_id, ProcessStatus status) {
    std::lock_guard<std::mutex> lock(networks_mutex);
    ProcessStatus& current = network_status[name];
    // After a stop the owner is 0, so the monitor of ended daemon 4120 still passes 4120, matches
    // nothing and changes nothing.
    if (current.owner != process_id) return;
    // The caller's status usually carries owner 0; without this line the monitor's next report
    // would no longer match.
    status.owner = process_id;
    current = std::move(status);
}

void start_network(const std::string& name, std::string& reply) {
    {
        // A network that runs keeps its status: the refusal says so and changes nothing.
        std::lock_guard<std::mutex> lock(networks_mutex);
        auto existing = running_networks.find(name);
        if (existing != running_networks.end() && process_running(existing->second)) {
            reply = make_network_reply(-1, "网络已在运行中", name);
            return;
        }
        // Back to starting, with done false and owner 0: the wait below cannot take the verdict of
        // an earlier start for its own.
        network_status[name] = {};
    }
    // Locks networks_mutex itself, so it must be called without it: std::mutex is not recursive.
    auto refuse = [&](const std::string& reason) {
        {
            std::lock_guard<std::mutex> lock(networks_mutex);
            network_status[name] = {-1, reason, true};
        }
        reply = make_network_reply(-1, reason, name);
    };

    UniqueHandle read_end, write_end;
    if (!CreatePipe(read_end.out(), write_end.out(), nullptr, 0)) return refuse("创建管道失败");
    std::optional<ChildProcess> child =
        spawn_in_job(L"lib\\easytier-core.exe -c lib\\easytier.toml", write_end.get());
    // While this copy of the write end stays open, the monitor's read would never see the end of
    // the pipe, even after the daemon is gone.
    write_end.reset();
    if (!child) {
        read_end.reset();
        // EasyTier is missing or damaged: ask the service for its package. Before networks_mutex.
        request_easytier_update();
        return refuse(kStartFailed);
    }
    const DWORD process_id = child->process_id;
    {
        std::lock_guard<std::mutex> lock(networks_mutex);
        // Set before the monitor thread exists; a report that came first would meet owner 0 and be
        // lost.
        network_status[name].owner = process_id;
        running_networks[name] = std::move(*child);  // an ended earlier daemon of the name is closed here
    }

    if (!start_monitor_thread(easytier_monitor_thread, read_end, name, process_id)) {
        return refuse("监控线程创建失败");  // the daemon keeps running
    }

    // The 30 seconds count from here, so the time spent on spawning is not part of them.
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        // Slept without the lock, which each pass takes anew and drops at its end.
        Sleep(100);
        std::lock_guard<std::mutex> lock(networks_mutex);
        const ProcessStatus& status = network_status[name];
        // Looked at before the time limit, so a verdict that arrives during the last sleep still
        // wins.
        if (status.done) {
            reply = make_network_reply(status.code, status.msg, name);
            return;
        }
        if (std::chrono::steady_clock::now() - started >= kStartWait) {
            auto entry = running_networks.find(name);
            // Another thread may have stopped or restarted the name while the mutex was free; the
            // id check spares a newer daemon.
            if (entry != running_networks.end() && entry->second.process_id == process_id) {
                if (process_running(entry->second)) TerminateProcess(entry->second.process.get(), 0);
                running_networks.erase(entry);
            }
            network_status[name] = {-1, kStartTimedOut, true, process_id};
            reply = make_network_reply(-1, kStartTimedOut, name);
            return;
        }
    }
}

std::string start_network_result(const std::string& name) {
    std::string reply;
    start_network(name, reply);
    return reply;
}

bool stop_network(const std::string& name) {
    std::lock_guard<std::mutex> lock(networks_mutex);
    auto it = running_networks.find(name);
    if (it == running_networks.end() || !process_running(it->second)) {
        std::cout << "未找到运行的网络: " << name << std::endl;
        return false;
    }
    if (!TerminateProcess(it->second.process.get(), 0)) {
        const DWORD error = GetLastError();  // read before the stream write can change it
        std::cout << "停止网络 " << name << " 失败，错误码: " << error << std::endl;
        return false;
    }
    running_networks.erase(it);
    mark_stopped_locked(name);
    std::cout << "已停止网络: " << name << std::endl;
    return true;
}

bool stop_all_networks() {
    std::lock_guard<std::mutex> lock(networks_mutex);
    bool stopped = false;
    for (auto it = running_networks.begin(); it != running_networks.end();) {
        if (terminate_entry(it->second)) {
            // Must come before the erase, because it->first is a reference into the entry that the
            // erase destroys.
            mark_stopped_locked(it->first);
            it = running_networks.erase(it);
            stopped = true;
        } else {
            ++it;
        }
    }
    std::cout << (stopped ? "已停止所有网络" : "没有运行的网络") << std::endl;
    return stopped;
}

std::vector<std::string> list_networks() {
    std::lock_guard<std::mutex> lock(networks_mutex);
    std::vector<std::string> names;
    for (auto it = running_networks.begin(); it != running_networks.end();) {
        DWORD code = 0;
        if (!GetExitCodeProcess(it->second.process.get(), &code)) {
            ++it;  // neither listed nor dropped
        } else if (code == STILL_ACTIVE) {
            names.push_back(it->first);
            ++it;
        } else {
            // Only the process entry goes; the status stays, so get_network_status still answers
            // for the name.
            it = running_networks.erase(it);
        }
    }
    return names;
}

std::string get_network_status(const std::string& name) {
    std::lock_guard<std::mutex> lock(networks_mutex);
    auto it = network_status.find(name);
    // Uses find, not [], so that asking about an unknown name adds no entry. Starting and stopped
    // networks also have code -2, so only the message tells the three apart.
    if (it == network_status.end()) return make_network_reply(-2, "网络不存在", name);
    return make_network_reply(it->second.code, it->second.msg, name);
}

}  // namespace ltu
