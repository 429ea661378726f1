#pragma once
// State shared by tunnel and network starts and their output monitors.
#include <string>

#include "core/base/win32.h"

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

// Local time as "%d-%d-%d %02d:%02d:%02d" (2025-3-7 09:05:02).
std::string make_start_time();

}  // namespace ltu
