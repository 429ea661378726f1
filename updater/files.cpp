/*
 * Does the process and file work of an update: waits for an old process and for locked files,
 * moves a folder of new files into place, removes folders and starts a program. Folder walks share
 * for_each_entry, and both removal and moving call themselves for subfolders. Removal deletes
 * junctions and symbolic links themselves and does not enter them. Failures do not stop a walk;
 * moving reports them in its result and the log, while removal ignores them.
 */
#include "updater/files.h"

#include <shellapi.h>

#include "core/base/unique_handle.h"
#include "updater/log.h"

namespace ltu {
namespace {

bool is_dot_entry(const WIN32_FIND_DATAW& fd) {
    return std::wstring_view(fd.cFileName) == L"." || std::wstring_view(fd.cFileName) == L"..";
}

// Calls `visit` for every entry of the folder but "." and ".."; false when it cannot be listed.
template <typename Visit>
bool for_each_entry(const std::wstring& folder, Visit&& visit) {
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    // An empty subfolder still lists "." and "..", so it is not mistaken for a failure.
    if (find == INVALID_HANDLE_VALUE) return false;
    do {
        if (!is_dot_entry(fd)) visit(fd);
    } while (FindNextFileW(find, &fd));
    // A search handle needs FindClose, not CloseHandle, so it is kept as a plain HANDLE.
    FindClose(find);
    return true;
}

// A folder to descend into: a junction or symbolic link is not one, whatever it points at.
bool is_plain_folder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Removes an entry that is not descended into: a file (read-only or hidden too), or a link itself.
void remove_entry(const std::wstring& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // Removes the link alone; what it points at keeps its contents.
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryW(path.c_str());
        else DeleteFileW(path.c_str());
        return;
    }
    // DeleteFileW refuses a read-only file, so the attributes are cleared first.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
}

void remove_contents(const std::wstring& folder) {
    for_each_entry(folder, [&](const WIN32_FIND_DATAW& fd) {
        const std::wstring path = folder + L"\\" + fd.cFileName;
        if (is_plain_folder(fd.dwFileAttributes)) {
            // Contents go first because RemoveDirectoryW takes only an empty folder. If a file
            // inside is in use, its parent folders stay while everything else is still removed.
            remove_contents(path);
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            RemoveDirectoryW(path.c_str());
        } else {
            remove_entry(path, fd.dwFileAttributes);
        }
    });
}

}  // namespace

void wait_old_process(DWORD pid) {
    const std::wstring id = std::to_wstring(pid);
    UniqueHandle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
    // Also the case when the process has already ended and its id no longer exists, so there is
    // nothing to wait for.
    if (!process) {
        log_line(L"无法打开旧进程句柄(错误 " + std::to_wstring(GetLastError()) + L")，跳过等待");
        return;
    }
    if (WaitForSingleObject(process.get(), 30000) == WAIT_TIMEOUT) {
        log_line(L"等待旧进程退出超时，强制结束 PID=" + id);
        TerminateProcess(process.get(), 0);
        // TerminateProcess returns before the process is fully gone, so its files may still be in
        // use. With the 30 seconds above, the wait is at most about 35 seconds.
        WaitForSingleObject(process.get(), 5000);
    } else {
        log_line(L"旧进程已退出 PID=" + id);
    }
}

bool wait_file_unlocked(const std::wstring& path) {
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < 30000) {
        // A missing file cannot be locked, so it counts as free.
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
        // Share mode 0 makes the open fail while another handle to the file is in use. The handle
        // closes again on return, so the answer holds only for that moment.
        UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) return true;
        Sleep(200);
    }
    return false;
}

void remove_tree(const std::wstring& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // A file or a link given as the folder is removed itself, without a walk.
    if (!is_plain_folder(attributes)) {
        remove_entry(folder, attributes);
        return;
    }
    remove_contents(folder);
    RemoveDirectoryW(folder.c_str());
}

bool move_file_retry(const std::wstring& source, const std::wstring& destination) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        // COPY_ALLOWED lets a move to another volume work as copy and delete. Three failed
        // attempts, each followed by half a second, take about 1.5 seconds.
        if (MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
            return true;
        }
        log_line(L"移动失败(错误 " + std::to_wstring(GetLastError()) + L")，稍后重试: " + source);
        Sleep(500);
    }
    return false;
}

bool move_tree(const std::wstring& source, const std::wstring& destination) {
    bool all_moved = true;
    bool listed = for_each_entry(source, [&](const WIN32_FIND_DATAW& fd) {
        const std::wstring name = fd.cFileName;
        const std::wstring from = source + L"\\" + name;
        const std::wstring to = destination + L"\\" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The result is ignored because the folder often exists already; if it could not be
            // made, the moves into it fail and are counted. The top destination folder is not
            // created here and must exist.
            CreateDirectoryW(to.c_str(), nullptr);
            // A failure is only remembered, so the remaining entries are still moved. Source
            // folders stay behind, emptied of the files that moved.
            if (!move_tree(from, to)) all_moved = false;
        } else if (move_file_retry(from, to)) {
            log_line(L"已更新: " + name);
        } else {
            log_line(L"更新失败: " + name);
            all_moved = false;
        }
    });
    if (!listed) {
        log_line(L"读取临时目录失败: " + source);
        return false;
    }
    return all_moved;
}

bool start_program(const std::wstring& path, const std::wstring& parameters) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // Asks for the process handle that the wait below needs; the caller must then close it.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = path.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = SW_SHOW;
    if (!ShellExecuteExW(&info)) {
        log_line(L"ShellExecuteEx 失败，错误代码: " + std::to_wstring(GetLastError()));
        return false;
    }
    // The call can succeed without a handle, for example when no new process was started.
    if (info.hProcess != nullptr) {
        UniqueHandle process(info.hProcess);
        // Gives the program up to 3 seconds to become ready for input; the result does not matter,
        // as the start has already succeeded.
        WaitForInputIdle(process.get(), 3000);
    }
    return true;
}

}  // namespace ltu
