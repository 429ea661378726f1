/*
 * Starts child processes inside one shared job object whose handle stays open for the life of the
 * client. Windows closes that handle when the client ends, even by a crash, and the kill-on-close
 * limit then ends the children. The job is made on the first spawn and reused afterwards.
 */
#include "tunnels/child_job.h"

#include <iostream>

#include "core/base/child_process.h"
#include "core/base/process_end.h"

namespace ltu {

std::mutex child_job_mutex;
HANDLE child_job = nullptr;

void ensure_child_job() {
    std::lock_guard<std::mutex> lock(child_job_mutex);
    if (child_job != nullptr) return;
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) {
        const DWORD error = GetLastError();  // read before the stream write can change it
        std::cout << "创建 Job 失败，错误码：" << error << std::endl;
        end_process(1);
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        const DWORD error = GetLastError();
        std::cout << "设置 Job 限制失败，错误码：" << error << std::endl;
        CloseHandle(job);
        end_process(1);
    }
    // Published only after the limit is set, so other callers never find a job without
    // kill-on-close.
    child_job = job;
}

std::optional<ChildProcess> spawn_in_job(const std::wstring& command_line, HANDLE output) {
    ensure_child_job();
    // Suspended until it is in the job, so that nothing it starts can escape the job.
    std::optional<ChildProcess> child = spawn_hidden(command_line, output, true, CREATE_SUSPENDED);
    if (!child) return child;
    if (!AssignProcessToJobObject(child_job, child->process.get())) {
        const DWORD error = GetLastError();
        std::cout << "添加 Job 对象失败，错误码：" << error << std::endl;
    }
    // Runs after a failed assignment too, as the child would otherwise stay suspended forever.
    ResumeThread(child->thread.get());
    return child;
}

bool process_running(const ChildProcess& child) {
    DWORD code = 0;
    // An empty handle or a failed query counts as not running.
    return child.process && GetExitCodeProcess(child.process.get(), &code) && code == STILL_ACTIVE;
}

}  // namespace ltu
