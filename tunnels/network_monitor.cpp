/*
 * Follows one EasyTier daemon through the pipe that carries its output. The thread moves the
 * previous log aside, then copies each chunk to the new log and the console and searches the text
 * for signs of success or failure, which it reports through set_network_status_of. Reading goes on
 * after any verdict, until read_output_chunk returns false. A daemon whose output ends with
 * neither success nor a timeout gets a final warning.
 */
#include "tunnels/network_monitor.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>

#include "core/base/text.h"
#include "core/base/unique_handle.h"
#include "tunnels/network_process.h"

namespace ltu {
namespace {

// Every start's log opens with the UTF-8 byte-order mark, also when it is appended to an older
// log that could not be moved aside.
const char kBom[] = "\xEF\xBB\xBF";
constexpr auto kConnectWait = std::chrono::seconds(31);

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

UniqueFile open_append(const std::wstring& path) {
    FILE* f = nullptr;
    if (_wfopen_s(&f, path.c_str(), L"ab") != 0) return nullptr;
    return UniqueFile(f);
}

class NetworkMonitor {
public:
    // Takes over the pipe's read handle and copies the rest, so `info` may be freed once this
    // returns.
    explicit NetworkMonitor(const MonitorThreadInfo& info)
        : pipe_(info.pipe_read), name_(info.name), start_time_(info.start_time), process_id_(info.process_id) {
        const std::wstring file = utf8_to_wide(safe_log_name(name_));
        log_path_ = L"logs\\easytier_" + file + L".log";
        backup_path_ = L"logs\\easytier_" + file + L"_" + utf8_to_wide(log_backup_stamp(start_time_)) + L".log";
    }

    DWORD run() {
        CreateDirectoryW(L"logs", nullptr);
        // The backup name carries this start's stamp. If the move fails, the run continues and
        // appends to the old log.
        if (GetFileAttributesW(log_path_.c_str()) != INVALID_FILE_ATTRIBUTES &&
            !MoveFileW(log_path_.c_str(), backup_path_.c_str())) {
            const DWORD error = GetLastError();  // read before the stream write can change it
            std::cerr << "无法重命名旧日志文件，错误码：" << error << std::endl;
        }
        log_ = open_append(log_path_);
        if (!log_) {
            std::cerr << "无法创建日志文件：" << name_ << std::endl;
            // With the read end closed, the daemon's writes fail instead of blocking on a full
            // pipe that nobody empties.
            pipe_.reset();
            set_network_status_of(name_, process_id_, {-1, "无法创建日志文件", true});
            return 1;
        }
        write_log(kBom);
        watch_output();
        pipe_.reset();
        log_.reset();
        // A timeout has already been reported, so it is not followed by a second failure message.
        if (!success_ && !timed_out_) {
            const std::string message = "警告：网络 " + name_ + " 未检测到网络连接成功消息";
            std::cout << message << std::endl;
            // The log was closed above, so it is reopened for this one line.
            log_ = open_append(log_path_);
            if (log_) write_log_line(message);
            log_.reset();
            set_network_status_of(name_, process_id_, {-1, message, true});
        }
        return 0;
    }

private:
    void watch_output() {
        const auto started = std::chrono::steady_clock::now();
        std::string chunk;
        for (;;) {
            // Reported once; the daemon keeps running and its output is still copied.
            if (!success_ && !timed_out_ && std::chrono::steady_clock::now() - started >= kConnectWait) {
                // Set so that the timeout is reported once. It does not stop the search, so a late
                // peer can still turn the status into success.
                timed_out_ = true;
                report_failure("网络 " + name_ + " 启动超时（30秒内未检测到网络连接）");
            }
            if (!read_output_chunk(pipe_.get(), chunk)) return;
            write_log(chunk);
            std::cout << chunk << std::flush;
            // One chunk may take several rounds; each is searched and closed with end_round before
            // the next take.
            for (size_t at = 0; pending_.take(chunk, at);) {
                look_for_markers(pending_.text());
                pending_.end_round();
            }
        }
    }

    void look_for_markers(const std::string& pending) {
        // Success is final: later connection errors in the output no longer change the status.
        // Before it, each matching error reports a failure, and a later "new peer added" still
        // replaces that with 0.
        if (success_) return;
        if (pending.find("connect to server error") != std::string::npos) {
            report_failure("网络 " + name_ + " 启动失败，无法连接到服务器");
        } else if (pending.find("new peer added") != std::string::npos) {
            const std::string message = "网络 " + name_ + " 连接成功，已加入对等网络";
            std::cout << message << std::endl;
            success_ = true;
            write_log_line(message);
            set_network_status_of(name_, process_id_, {0, "网络启动成功", true});
        }
    }

    void report_failure(const std::string& message) {
        std::cout << message << std::endl;
        write_log_line(message);
        set_network_status_of(name_, process_id_, {-1, message, true});
    }

    void write_log(const std::string& bytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), log_.get());
        // Flushed after every write, so the log can be followed while the daemon runs.
        std::fflush(log_.get());
    }

    void write_log_line(const std::string& message) {
        // The stamp is the network's start time, not the current time, so all system lines of one
        // run carry the same one.
        write_log("[" + start_time_ + "] [系统] " + message + "\n");
    }

    UniqueHandle pipe_;
    std::string name_;
    std::string start_time_;
    DWORD process_id_;
    std::wstring log_path_;
    std::wstring backup_path_;
    UniqueFile log_;
    OutputLines pending_;
    bool success_ = false;
    bool timed_out_ = false;
};

}  // namespace

DWORD WINAPI easytier_monitor_thread(LPVOID param) {
    // The thread owns the parameter block its creator allocated.
    std::unique_ptr<MonitorThreadInfo> info(static_cast<MonitorThreadInfo*>(param));
    NetworkMonitor monitor(*info);
    // Everything needed was copied by the constructor, so the block is not kept for the daemon's
    // whole life.
    info.reset();
    return monitor.run();
}

}  // namespace ltu
