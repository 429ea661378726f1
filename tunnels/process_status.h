#pragma once
// State shared by tunnel and network starts and their output monitors.
#include <string>
#include <string_view>

#include "core/base/unique_handle.h"

namespace ltu {

// The state of the latest start of a tunnel or network.
struct ProcessStatus {
    int code = -2;                 // -2 starting (networks: also stopped), 0 running, -1 failed
    std::string msg = "启动中...";
    bool done = false;             // the start has its final result
    DWORD owner = 0;               // the child of the start this status belongs to (0: none yet);
                                   // a monitor of an older child of the name leaves it alone
};

// What a start hands to its monitor thread; the thread owns it (and the pipe end) from then on.
struct MonitorThreadInfo {
    HANDLE pipe_read = nullptr;
    std::string name;
    std::string start_time;
    DWORD process_id = 0;          // the child the monitor watches, so it stops only that one
};

// Starts `monitor` on a thread of its own with a MonitorThreadInfo of the pipe, the name, the start
// time (now) and the child; the thread then owns the read end. False when no thread could be made
// (the read end stays with the caller).
bool start_monitor_thread(LPTHREAD_START_ROUTINE monitor, UniqueHandle& read_end, const std::string& name,
                          DWORD process_id);

// Local time as "%d-%d-%d %02d:%02d:%02d" (2025-3-7 09:05:02).
std::string make_start_time();

// The start time as the name of an older log that a new start moves aside carries it: every ":"
// becomes "-" and every blank "_" (2025-3-7_09-05-02).
std::string log_backup_stamp(std::string start_time);

// A tunnel or network name as it may appear in a file name under logs\: path separators, drive
// colons, ".." and control characters become "_", so the log always stays inside logs\.
std::string safe_log_name(const std::string& name);

// One read of a child's output pipe, at most 4095 bytes, kept up to its first NUL byte (the output
// is taken as text). False when the read fails or gives nothing: the child's side is closed.
bool read_output_chunk(HANDLE pipe, std::string& chunk);

// The longest line of a child's output that a monitor keeps whole: a longer one is cut there and
// each piece is taken as a line of its own, so a child that never ends a line cannot make a
// monitor hold more than this.
constexpr size_t output_line_limit = 64 * 1024;

// What a monitor looks for its markers in: the finished lines of the latest read and the line it
// leaves unfinished. Each read is taken in rounds (one round unless a line reaches
// output_line_limit inside it):
//     for (size_t at = 0; lines.take(chunk, at);) { ...look in lines.text()...; lines.end_round(); }
class OutputLines {
public:
    // Adds the next piece of `chunk` from `at` on and moves `at` past it: the rest of the chunk, or
    // as much as brings the unfinished line to output_line_limit. False when nothing is left.
    bool take(std::string_view chunk, size_t& at);
    const std::string& text() const { return text_; }
    // Drops every finished line, and the unfinished one once it has reached output_line_limit.
    void end_round();

private:
    std::string text_;
};

}  // namespace ltu
