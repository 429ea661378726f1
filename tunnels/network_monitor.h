#pragma once
// The output monitor of one started network: copies the EasyTier daemon's output to
// logs\easytier_NAME.log and the console and turns its marker lines into the network's status.
#include "core/base/win32.h"
#include "tunnels/process_status.h"

namespace ltu {

// Thread procedure; owns the MonitorThreadInfo it is given. 1 when the log cannot be created.
DWORD WINAPI easytier_monitor_thread(LPVOID param);

}  // namespace ltu
