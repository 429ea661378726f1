#pragma once
// The output monitor of one started tunnel: copies the frp client's output to logs\ and the
// console, turns its marker lines into the tunnel's status and stops the tunnel on the failures
// that need it.
#include <string>

#include "core/base/win32.h"
#include "tunnels/process_status.h"

namespace ltu {

// Thread procedure; owns the MonitorThreadInfo it is given.
DWORD WINAPI frpc_monitor_thread(LPVOID param);

}  // namespace ltu
