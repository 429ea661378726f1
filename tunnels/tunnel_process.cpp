/*
 * Starts and stops one frp client per tunnel name. A start writes the configuration, launches the
 * client, hands its output to a monitor thread and polls tunnel_status for the verdict. Callers
 * hold tunnels_mutex during a whole start or stop; tunnel_status_mutex is taken only briefly, so
 * the monitor can report while a start waits. A start takes the status lock inside tunnels_mutex,
 * so no thread may take them the other way round.
 */
#include "tunnels/tunnel_process.h"

#include <chrono>
#include <iostream>

#include "core/base/result_json.h"
#include "core/base/state.h"
#include "core/link/service_wire.h"
#include "tunnels/frp_exe.h"
#include "tunnels/frpc_config.h"
#include "tunnels/tunnel_monitor.h"

namespace ltu {

std::mutex tunnels_mutex;
std::map<std::string, ChildProcess> running_tunnels;
std::mutex tunnel_status_mutex;
std::map<std::string, ProcessStatus> tunnel_status;

namespace {

bool offline_mode() {
    std::string value = setting(offline);
    // Only an empty value or exactly "false" means online; "0" or "False" would count as offline.
    return !value.empty() && value != "false";
}

// Terminates a running entry; false (and the entry kept) when it is not running or cannot be ended.
bool terminate_entry(ChildProcess& child) {
    return process_running(child) && TerminateProcess(child.process.get(), 0);
}

}  // namespace

void set_tunnel_status(const std::string& name, ProcessStatus status) {
    std::lock_guard<std::mutex> lock(tunnel_status_mutex);
    // Replaces the owner too. The statuses set by start_tunnel carry owner 0, which shuts out the
    // monitor of an earlier child.
    tunnel_status[name] = std::move(status);
}

bool set_tunnel_status_locked(const std::string& name, DWORD process_id, ProcessStatus status) {
    ProcessStatus& current = tunnel_status[name];
    if (current.owner != process_id) return false;
    // Keeps the ownership that the new status does not carry, so that the same monitor can report
    // again.
    status.owner = process_id;
    current = std::move(status);
    return true;
}

std::string make_tunnel_reply(int code, const std::string& msg, const std::string& name) {
    return "{\"code\":" + std::to_string(code) + ",\"msg\":" + json_quote(msg) +
           ",\"data\":{\"tunnel_name\":" + json_quote(name) + "}}";
}

void start_tunnel(const std::string& name, std::string& reply) {
    // A tunnel that runs keeps its status: the refusal says so and changes nothing.
    auto existing = running_tunnels.find(name);
    if (existing != running_tunnels.end() && process_running(existing->second)) {
        reply = make_tunnel_reply(-1, "隧道已在运行中", name);
        return;
    }
    set_tunnel_status(name, {});
    auto refuse = [&](const std::string& reason) {
        set_tunnel_status(name, {-1, reason, true});
        reply = make_tunnel_reply(-1, reason, name);
    };

    // Neither end is inheritable: spawn_hidden hands the write end to the child alone.
    UniqueHandle read_end, write_end;
    if (!CreatePipe(read_end.out(), write_end.out(), nullptr, 0)) return refuse("创建管道失败");

    std::wstring command;
    if (offline_mode()) {
        // The configuration has to be written before the spawn, because the command line names
        // that file.
        if (write_offline_frpc_config() != 0) return refuse("启动失败，请以管理员身份运行程序");
        command = L"lib\\frp.exe -c lib\\frpc.toml";
    } else {
        std::string written = write_online_frpc_config(name);
        // The writer answers with a reply text, so the code is compared as text and its message
        // becomes the refusal.
        if (get_reply_field(written, "code") != "0") return refuse(get_reply_field(written, "msg"));
        command = L"lib\\frp.exe -c lib\\frpc.toml --ltu";
    }

    std::optional<ChildProcess> child = spawn_in_job(command, write_end.get());
    // Closed here so that the monitor's read ends when the child does; an open write end in this
    // process would keep the pipe alive.
    write_end.reset();
    if (!child) {
        read_end.reset();
        // The spawn is not tried again after this; the current start is refused either way.
        extract_frp_exe();
        return refuse("启动失败，请关闭防火墙和杀毒程序");
    }
    const DWORD process_id = child->process_id;
    {
        std::lock_guard<std::mutex> lock(tunnel_status_mutex);
        // Must precede the monitor thread, whose reports are dropped while the owner is still 0.
        tunnel_status[name].owner = process_id;
    }
    // The reference stays good through the wait: map entries do not move, and the caller's
    // tunnels_mutex keeps others from erasing this one.
    ChildProcess& entry = running_tunnels[name];
    entry = std::move(*child);  // an ended earlier process of the name is closed here

    if (!start_monitor_thread(frpc_monitor_thread, read_end, name, process_id)) {
        return refuse("监控线程创建失败");  // the child keeps running
    }

    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        Sleep(100);
        std::lock_guard<std::mutex> lock(tunnel_status_mutex);
        auto status = tunnel_status.find(name);
        // Comes before the exit check, so a client that reported its failure and then ended yields
        // that message and not the one about an unexpected exit.
        if (status != tunnel_status.end() && status->second.done) {
            reply = make_tunnel_reply(status->second.code, status->second.msg, name);
            return;
        }
        DWORD code = 0;
        if (GetExitCodeProcess(entry.process.get(), &code) && code != STILL_ACTIVE) {
            // Only the reply is set, here and at the time limit; the status is left to the
            // monitor.
            reply = make_tunnel_reply(-1, "进程意外退出", name);
            return;
        }
        // Ends the wait, not the client: both it and its monitor go on, and the monitor applies
        // its own limit.
        if (std::chrono::steady_clock::now() - started >= std::chrono::seconds(8)) {
            reply = make_tunnel_reply(-1, "启动超时，未收到结果", name);
            return;
        }
    }
}

std::string start_tunnel_result(const std::string& name) {
    std::string reply;
    start_tunnel(name, reply);
    return reply;
}

bool stop_tunnel(const std::string& name) {
    auto it = running_tunnels.find(name);
    if (it == running_tunnels.end() || !process_running(it->second)) {
        std::cout << "未找到运行的隧道: " << name << std::endl;
        return false;
    }
    if (!TerminateProcess(it->second.process.get(), 0)) {
        const DWORD error = GetLastError();
        std::cout << "停止隧道 " << name << " 失败，错误码: " << error << std::endl;
        return false;
    }
    // Closes the handles of the child. The end of the process also closes its side of the pipe,
    // which lets the monitor's read return.
    running_tunnels.erase(it);
    std::cout << "已停止隧道: " << name << std::endl;
    return true;
}

bool stop_all_tunnels() {
    bool stopped = false;
    for (auto it = running_tunnels.begin(); it != running_tunnels.end();) {
        if (terminate_entry(it->second)) {
            it = running_tunnels.erase(it);
            stopped = true;
        } else {
            ++it;
        }
    }
    std::cout << (stopped ? "已停止所有隧道" : "没有运行的隧道") << std::endl;
    return stopped;
}

void stop_tunnel_of_monitor(const std::string& name, DWORD process_id) {
    // A start in progress holds this mutex through its caller, so the monitor waits here until
    // that start has answered. By then the name may belong to a newer process, hence the id check
    // before stop_tunnel, which relies on the lock taken here.
    std::lock_guard<std::mutex> lock(tunnels_mutex);
    auto it = running_tunnels.find(name);
    if (it != running_tunnels.end() && it->second.process_id == process_id) stop_tunnel(name);
}

}  // namespace ltu
