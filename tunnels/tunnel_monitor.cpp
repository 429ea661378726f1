/*
 * Follows the output of one frp client and turns it into the tunnel's status. The thread procedure
 * builds a TunnelMonitor from the info it was handed; run moves an old log aside, copies and
 * searches the output, and leaves a warning if the output ends with nothing decided. Verdicts go
 * into tunnel_status under tunnel_status_mutex, where a waiting start_tunnel finds them. The
 * monitor object belongs to its one thread, so its flags and buffer need no lock.
 */
#include "tunnels/tunnel_monitor.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>

#include "console/service_pages.h"
#include "core/base/unique_handle.h"
#include "tunnels/tunnel_process.h"

namespace ltu {

namespace {

class TunnelMonitor {
public:
    explicit TunnelMonitor(const MonitorThreadInfo& info)
        : pipe_(info.pipe_read), name_(info.name), start_time_(info.start_time), process_id_(info.process_id) {
        // For the name "a/b" started at 2025-3-7 09:05:02 the log is logs/frp_a_b.log and the
        // backup logs/frp_a_b_2025-3-7_09-05-02.log.
        const std::string file = safe_log_name(name_);
        log_path_ = "logs/frp_" + file + ".log";
        backup_path_ = "logs/frp_" + file + "_" + log_backup_stamp(start_time_) + ".log";
    }

    DWORD run() {
        CreateDirectoryA("logs", nullptr);
        if (GetFileAttributesA(log_path_.c_str()) != INVALID_FILE_ATTRIBUTES) {
            if (MoveFileA(log_path_.c_str(), backup_path_.c_str())) {
                std::cout << "已备份旧日志: " << backup_path_ << std::endl;
            } else {
                const DWORD error = GetLastError();  // before the stream write can change it
                std::cerr << "无法重命名旧日志文件，错误码：" << error << std::endl;
            }
        }
        // Append mode matters when the rename failed: the new output then follows the old text
        // instead of wiping it.
        log_.open(log_path_, std::ios::out | std::ios::app);
        if (!log_.is_open()) {
            std::cerr << "无法创建日志文件：" << log_path_ << std::endl;
            pipe_.reset();
            set_status({-1, "无法创建日志文件", true});
            return 1;
        }
        watch_output();
        pipe_.reset();
        log_.close();
        // Reported only while this child is still the tunnel's latest start.
        if (!success_ && !exists_ && !timed_out_ && !start_error_ && owns_status()) {
            // Reached when the output ended and no flag was set. "connect to server error" sets
            // none, so its status is replaced by this warning.
            const std::string message = "警告：隧道 " + name_ + " 未检测到登录成功消息";
            std::cout << '\n' << message << std::endl;
            // Opened again because the log was closed above; append mode keeps the output already
            // written.
            log_.open(log_path_, std::ios::out | std::ios::app);
            write_log_line(message);
            // Checks the owner again under the lock, so a start that slips in after owns_status is
            // not overwritten.
            set_status({-1, message, true});
        }
        return 0;
    }

private:
    void watch_output() {
        const auto loop_start = std::chrono::steady_clock::now();
        std::string chunk;
        for (;;) {
            // Looked at before each read, and only until the success marker has been seen; a
            // running tunnel has no time limit.
            if (!success_ && std::chrono::steady_clock::now() - loop_start >= std::chrono::seconds(9)) {
                timed_out_ = true;
                fail_and_stop("隧道 " + name_ + " 启动超时（8秒内未登录成功）");
                return;
            }
            if (!read_output_chunk(pipe_.get(), chunk)) return;
            log_ << chunk << std::flush;
            std::cout << chunk << std::flush;
            // A chunk is normally one round, but an overlong line splits it into several. The
            // unfinished line is kept between reads, so a marker that arrives as "start proxy suc"
            // and "cess" is still found.
            for (size_t at = 0; pending_.take(chunk, at);) {
                const bool go_on = look_for_markers(pending_.text());
                pending_.end_round();
                if (!go_on) return;
            }
        }
    }

    // One round of the markers; false when monitoring ends.
    bool look_for_markers(const std::string& pending) {
        // Tested first and returns at once, so other markers in the same round are ignored.
        if (!success_ && pending.find("start error:") != std::string::npos) {
            start_error_ = true;
            fail_and_stop("隧道 " + name_ + " 启动失败 " + start_error_detail(pending));
            return false;
        }
        // Not the end of monitoring: a start that waits answers with this failure, but a later
        // success marker still replaces the status.
        if (!success_ && pending.find("connect to server error") != std::string::npos) {
            const std::string message = "隧道 " + name_ + " 启动失败";
            report(message);
            set_status({-1, message, true});
        }
        // Not limited to the time before success: a tunnel that already runs is stopped by this
        // marker too.
        if (pending.find("already exists") != std::string::npos) {
            exists_ = true;
            fail_and_stop("隧道 " + name_ + " 已存在，请勿重复启动");
        }
        // The exists_ test keeps a success marker in the same round from overwriting the failure
        // just recorded.
        if (!success_ && !exists_ && pending.find("start proxy success") != std::string::npos) {
            success_ = true;
            write_log_line("隧道 " + name_ + " 启动成功");
            std::lock_guard<std::mutex> lock(tunnel_status_mutex);
            if (set_tunnel_status_locked(name_, process_id_, {0, "启动隧道成功", true})) {
                // Runs while tunnel_status_mutex is held, so it must not lock that mutex itself.
                // It is skipped when a newer start owns the status.
                show_mapping_info(name_);
            }
        }
        return !exists_;
    }

    // The text after "start error:" up to the line's end, trimmed, without a leading "NAME ".
    std::string start_error_detail(const std::string& pending) const {
        // 12 is the length of "start error:". The caller has already found the marker; without it,
        // npos + 12 would wrap round. For tunnel "web", "start error: web port already used" gives
        // "port already used".
        size_t from = pending.find("start error:") + 12;
        size_t to = pending.find('\n', from);
        std::string detail = pending.substr(from, to == std::string::npos ? std::string::npos : to - from);
        size_t b = detail.find_first_not_of(" \t\r\n");
        detail = b == std::string::npos ? std::string() : detail.substr(b, detail.find_last_not_of(" \t\r\n") - b + 1);
        const std::string prefix = name_ + " ";
        if (detail.compare(0, prefix.size(), prefix) == 0) detail.erase(0, prefix.size());
        return detail;
    }

    // Records a final failure and ends the tunnel. The status is set first, so a start that waits
    // for it answers at once; the stop then takes tunnels_mutex on its own, after that start's
    // caller has let it go, and ends only the process this monitor watches.
    void fail_and_stop(const std::string& message) {
        report(message);
        set_status({-1, message, true});
        stop_tunnel_of_monitor(name_, process_id_);
    }

    void set_status(ProcessStatus status) {
        std::lock_guard<std::mutex> lock(tunnel_status_mutex);
        set_tunnel_status_locked(name_, process_id_, std::move(status));
    }

    bool owns_status() const {
        std::lock_guard<std::mutex> lock(tunnel_status_mutex);
        return tunnel_status[name_].owner == process_id_;
    }

    void report(const std::string& message) {
        std::cout << '\n' << message << std::endl;
        write_log_line(message);
    }

    void write_log_line(const std::string& message) {
        // The stamp is the start time of the tunnel, the same on every such line, not the moment
        // of the message.
        log_ << "[" << start_time_ << "] [系统] " << message << '\n' << std::flush;
    }

    UniqueHandle pipe_;
    std::string name_;
    std::string start_time_;
    DWORD process_id_;
    std::string log_path_;
    std::string backup_path_;
    std::ofstream log_;
    OutputLines pending_;
    // The four flags go from false to true once and are never reset; run reads them after the loop
    // to see whether the start was settled.
    bool success_ = false;
    bool exists_ = false;
    bool timed_out_ = false;
    bool start_error_ = false;
};

}  // namespace

DWORD WINAPI frpc_monitor_thread(LPVOID param) {
    std::unique_ptr<MonitorThreadInfo> info(static_cast<MonitorThreadInfo*>(param));
    TunnelMonitor monitor(*info);
    // The monitor has copied the strings and taken over the pipe handle, so the info need not live
    // as long as the tunnel.
    info.reset();
    return monitor.run();
}

}  // namespace ltu
