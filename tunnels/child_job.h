#pragma once
// The kill-on-close job object that every long-lived child (frp clients, EasyTier daemons) joins,
// so that they all end with the client however it ends.
#include <mutex>
#include <optional>
#include <string>

#include "core/base/unique_handle.h"

namespace ltu {

extern std::mutex child_job_mutex;                        // creation of child_job
extern HANDLE child_job;                                  // kill-on-close; never closed

// Creates child_job once; a job that cannot be made or limited ends the client (code 1).
void ensure_child_job();

// Starts `command_line` hidden (spawn_hidden) with its output on `output`, puts it into child_job
// before it runs a single instruction and lets it go. A failed assignment is printed and the child
// runs on outside the job. Empty when the process was not created (GetLastError tells why).
std::optional<ChildProcess> spawn_in_job(const std::wstring& command_line, HANDLE output);

// The process exists and has not ended.
bool process_running(const ChildProcess& child);

}  // namespace ltu
