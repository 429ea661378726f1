/*
 * Runs one update from start to exit code: it parses the command line, waits for the old process,
 * takes a mutex for the target folder, checks the package, unpacks it into a temporary folder and
 * moves the result over the target. A listed problem version takes a detour in which the package
 * is fetched from the service first. The order matters: the target's files are replaced only after
 * the mutex and the package check. Failures past the check for problem versions go through
 * on_update_failure, which decides whether the old program is started again.
 */
#include "updater/updater_main.h"

#include <clocale>
#include <vector>

#include "core/base/text.h"
#include "updater/files.h"
#include "updater/log.h"
#include "updater/options.h"
#include "updater/package.h"
#include "updater/self_update.h"

namespace ltu {

HANDLE target_mutex = nullptr;

namespace {

// A folder from one of the calls that fill a caller's buffer: GetCurrentDirectoryW, GetTempPathW.
std::wstring folder_from(DWORD(WINAPI* get)(DWORD, LPWSTR)) {
    // With a zero size these calls return the length including the terminating null, and once
    // filled they return it without. For C:\app the first call gives 7 and the second 6, so the
    // resize drops the null.
    DWORD n = get(0, nullptr);
    std::wstring dir(n, L'\0');
    n = get(n, dir.data());
    dir.resize(n);
    return dir;
}

// Silent mode only hides the window and leaves the code pages alone. Otherwise console and C
// locale are set to UTF-8, which the Chinese messages need.
void prepare_console(bool silent) {
    if (silent) {
        if (HWND console = GetConsoleWindow()) ShowWindow(console, SW_HIDE);
        return;
    }
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    std::setlocale(LC_ALL, ".UTF-8");
    SetConsoleTitleW((L"岚途更新系统 v" + updater_version).c_str());
}

// The closing pause that lets a user read the console; none when silent.
void closing_pause(int seconds) {
    if (silent_mode) return;
    log_line(std::to_wstring(seconds) + L"秒后自动退出...");
    Sleep(static_cast<DWORD>(seconds) * 1000);
}

// Tries three times, 500 ms apart, since another process may still hold the file for a moment.
// Giving up is only logged and does not change the exit code.
void delete_zip(const std::wstring& zip_path) {
    log_line(L"删除原ZIP文件...");
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (DeleteFileW(zip_path.c_str())) {
            log_line(L"ZIP文件已删除");
            return;
        }
        log_line(L"删除ZIP文件失败，错误代码: " + std::to_wstring(GetLastError()));
        Sleep(500);
    }
}

}  // namespace

void print_usage() {
    write_std(STD_OUTPUT_HANDLE,
              L"用法: update [选项] [ZIP文件名] [目标文件夹]\r\n"
              L"选项:\r\n"
              L"  -v, --version     显示版本信息\r\n"
              L"  -h, --help        显示帮助信息\r\n"
              L"  -s, --silent      静默模式（不显示窗口）\r\n"
              L"  -k, --keep        解压后保留ZIP文件（默认会删除）\r\n"
              L"  -l, --log         写入 update.log（默认不写）\r\n"
              L"  -r, --run <程序>  更新完成后运行指定程序\r\n"
              L"  -p, --pid <PID>   等待该进程退出后再覆盖文件\r\n"
              L"参数:\r\n"
              L"  ZIP文件名         要解压的ZIP文件，默认为 update.zip\r\n"
              L"  目标文件夹        解压到的目标文件夹，默认为当前目录\r\n"
              L"示例:\r\n"
              L"  update update.zip -r \"岚途客户端.exe\" -p 1234\r\n");
}

void on_update_failure(bool problem_mode, const std::wstring& run_path, const std::wstring& run_parameters) {
    if (problem_mode) {
        log_line(L"问题版本：更新未完成，不启动客户端（避免它再次触发内置更新）");
        return;
    }
    // An empty path means that no program was asked for, so there is nothing to bring back.
    if (run_path.empty()) return;
    log_line(L"正在启动原程序: " + run_path);
    start_program(run_path, run_parameters);
}

int updater_main(int argc, wchar_t** argv) {
    // Drops the program name; with argc 0 the range is simply empty.
    std::vector<std::wstring> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    UpdaterOptions options;
    // These outcomes return before the console, the log or the mutex is touched, so they write
    // straight to the standard handles.
    switch (parse_command_line(args, options)) {
        case CommandLineOutcome::show_version:
            write_std(STD_OUTPUT_HANDLE, updater_version + L"\r\n");
            return 0;
        case CommandLineOutcome::show_help:
            print_usage();
            return 0;
        case CommandLineOutcome::missing_run_value:
            write_std(STD_ERROR_HANDLE, L"错误: --run 选项需要指定程序路径\r\n");
            return 1;
        case CommandLineOutcome::missing_pid_value:
            write_std(STD_ERROR_HANDLE, L"错误: --pid 选项需要指定进程号\r\n");
            return 1;
        case CommandLineOutcome::run:
            break;
    }

    // closing_pause reads this global too, so it is set before any path that can reach a pause.
    silent_mode = options.silent;
    prepare_console(options.silent);
    const std::wstring working_dir = folder_from(GetCurrentDirectoryW);
    if (options.write_log) log_file.open(working_dir + L"\\update.log");

    log_line(L"");
    log_line(L"===== 岚途更新系统 v" + updater_version + L" 启动 =====");
    log_line(L"命令行: " + std::wstring(GetCommandLineW()));

    if (options.pid != 0) {
        log_line(L"等待旧进程退出，PID=" + std::to_wstring(options.pid));
        wait_old_process(options.pid);
    }

    std::wstring zip_path = absolute_from(working_dir, options.zip);
    log_line(L"正在检查ZIP文件: " + zip_path);
    const std::wstring target = options.target.empty() ? working_dir : absolute_from(working_dir, options.target);
    RunCommand run = split_run_text(options.run_text, target);

    target_mutex = CreateMutexW(nullptr, TRUE, target_mutex_name(target).c_str());
    // The call succeeds even when the mutex exists and tells so only through GetLastError, which
    // must be read before another call changes it. The handle is closed because an open one would
    // keep the name alive. Leaving the folder to the other updater counts as success, hence exit
    // code 0.
    if (target_mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(target_mutex);
        target_mutex = nullptr;
        log_line(L"已有另一个更新进程正在处理该目录，本实例退出");
        return 0;
    }
    // Each target folder unpacks into a temporary folder of its own (named like its mutex), so that
    // updaters for different folders at once never empty each other's files.
    const std::wstring temp_folder = folder_from(GetTempPathW) + L"ltu_update_" + target_hash_hex(target);

    bool problem_mode = false;
    std::string installed = read_version_file(target);
    for (const std::string& problem : problem_versions) problem_mode = problem_mode || installed == problem;
    if (problem_mode) {
        log_line(L"检测到问题版本 " + utf8_to_wide(installed) +
                 L"，由 update.exe 自行完成更新，忽略客户端传入的参数");
        // A program given with --run is kept; the default client in the target is used only when
        // there is none. The package path, in contrast, is always replaced.
        if (run.path.empty()) run = RunCommand{target + L"\\岚途客户端.exe", L""};
        zip_path = target + L"\\update.zip";
        if (!self_update(target, installed, zip_path)) {
            log_line(L"自更新未取得更新包，本次不做任何启动");
            closing_pause(5);
            return 1;
        }
    }

    DWORD attrs = GetFileAttributesW(zip_path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so the message below
    // must test for it first to tell a missing file from a folder.
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        log_line(attrs == INVALID_FILE_ATTRIBUTES ? L"错误: ZIP文件不存在或无法访问: " + zip_path
                                                  : std::wstring(L"错误: 指定的路径是一个目录，而不是ZIP文件"));
        on_update_failure(problem_mode, run.path, run.parameters);
        closing_pause(3);
        return 1;
    }

    log_line(L"校验更新包完整性...");
    // Checked before anything in the target changes, so a damaged package leaves the installed
    // files as they were.
    if (!wait_package_ready(zip_path)) {
        log_line(L"更新包不完整或已损坏，放弃本次更新");
        on_update_failure(problem_mode, run.path, run.parameters);
        closing_pause(5);
        return 1;
    }
    log_line(L"更新包校验通过");

    if (!run.path.empty()) {
        log_line(L"等待文件释放: " + run.path);
        // A timeout is no failure here: the move is still tried, and its own result decides.
        if (!wait_file_unlocked(run.path)) log_line(L"警告: 等待文件释放超时，仍尝试覆盖");
    }

    log_line(L"清理临时目录: " + temp_folder);
    // Leftovers of an interrupted run would otherwise be moved into the target along with the new
    // files.
    remove_tree(temp_folder);
    bool updated = false;
    if (extract_zip(zip_path, temp_folder)) {
        log_line(L"解压完成，开始覆盖到: " + target);
        // Reached only after a complete extraction, so updated is true only when both steps
        // succeeded.
        updated = move_tree(temp_folder, target);
    }
    remove_tree(temp_folder);

    if (!updated) {
        log_line(L"更新失败!（需要排查时加 -l 参数重试以生成 update.log）");
        on_update_failure(problem_mode, run.path, run.parameters);
        closing_pause(5);
        return 1;
    }

    log_line(L"更新成功");
    // Runs only after success; a failed update keeps the package.
    if (!options.keep_zip) delete_zip(zip_path);
    if (!run.path.empty()) {
        log_line(L"正在启动程序: " + run.path);
        // The exit code reports the update alone, so a program that does not start still ends in
        // 0.
        if (start_program(run.path, run.parameters)) log_line(L"程序启动成功!");
        else log_line(L"程序启动失败: " + run.path);
    }
    closing_pause(3);
    return 0;
}

}  // namespace ltu
