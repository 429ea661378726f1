#include "core/updater_handoff.h"

#include <mutex>
#include <utility>

#include "core/base/child_process.h"
#include "core/base/text.h"
#include "core/base/win32.h"
#include "payloads/payloads.h"

#include <shellapi.h>

namespace ltu {

const wchar_t* const client_package_parameters = L"update.zip -r \"岚途客户端.exe\"";
const wchar_t* const web_package_parameters = L"update_web.zip --silent";
const wchar_t* const easytier_package_parameters = L"update_easytier.zip lib --silent";

namespace {

// A client update and a web console or EasyTier update may reach their write at the same time.
std::mutex updater_file_mutex;

}  // namespace

int write_updater() {
    std::lock_guard<std::mutex> lock(updater_file_mutex);
    return write_payload_file("update.exe", updater_image());
}

bool start_updater(const wchar_t* parameters, UniqueHandle* process) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = L"update.exe";
    info.lpParameters = parameters;
    info.nShow = SW_HIDE;
    const bool started = ShellExecuteExW(&info) && reinterpret_cast<INT_PTR>(info.hInstApp) > 32;
    UniqueHandle updater(info.hProcess);
    if (started && process) *process = std::move(updater);
    return started;
}

bool start_updater_in_own_console() {
    // exec_wait hands the command line to CreateProcessW, never through an ANSI code page.
    return exec_wait("start update.exe " + wide_to_utf8(client_package_parameters)) == 0;
}

}  // namespace ltu
