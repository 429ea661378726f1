#include "core/startup.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "core/base/win32.h"

#include <shellapi.h>

#include "core/base/child_process.h"
#include "core/base/config.h"
#include "core/base/console_streams.h"
#include "core/base/file_replace.h"
#include "core/base/process_end.h"
#include "core/base/state.h"
#include "core/base/web_backend.h"
#include "core/link/heartbeat.h"
#include "core/link/service_link.h"
#include "core/login_flow.h"
#include "core/update_check.h"
#include "desktop/autostart.h"
#include "desktop/gui_main.h"
#include "desktop/webview2_loader.h"
#include "desktop/window_ids.h"
#include "payloads/payloads.h"
#include "tunnels/frp_exe.h"
#include "webconsole/web_ui.h"

namespace ltu {
namespace {

const char* const kAdminRequest = "\x1b[31m请使用管理员身份运行程序\x1b[0m";

// Held for the life of the process: closed only by a client that is about to end.
std::atomic<HANDLE> single_instance_mutex{nullptr};

// Returns when this process is the only client; otherwise ends it.
void become_single_instance() {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global\\ORVANE_Lantu_FRP");
    if (mutex == nullptr) end_process(0);
    single_instance_mutex = mutex;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (HWND other = FindWindowW(kMainWindowClass, nullptr)) {
            ShowWindow(other, SW_RESTORE);
            BringWindowToTop(other);
            SetForegroundWindow(other);
        }
        CloseHandle(mutex);
        end_process(0);
    }
    single_instance_mutex = mutex;
}

void prepare_console() {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in != INVALID_HANDLE_VALUE && in != nullptr && GetConsoleMode(in, &mode)) {
        SetConsoleMode(in, (mode & ~ENABLE_QUICK_EDIT_MODE) | ENABLE_EXTENDED_FLAGS);
    }
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    mode = 0;
    GetConsoleMode(out, &mode);
    SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    route_console_streams();
}

void create_lib_folder() {
    DWORD attrs = GetFileAttributesW(L"lib");
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return;
    if (!CreateDirectoryW(L"lib", nullptr)) {
        std::cout << "目录 '" << "lib" << "' 创建失败。" << std::endl;
        std::cout << "请以管理员身份运行" << std::endl;
        Sleep(5000);
        end_process(0);
    }
}

// A write killed half-way leaves its temporary file beside the file it was to replace (the file
// itself is whole): those are removed while no other writer can run yet.
void remove_leftover_replacements() {
    remove_stale_replacements(L".", {L"config.ini"});
    remove_stale_replacements(L"lib", {L"key", L"session", L"easytier.toml", L"winpos", L"zoom"});
}

void set_console_font() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_FONT_INFOEX font{};
    font.cbSize = sizeof(font);
    // A console that reports no font of its own (a terminal's, under wine) has none to change, and
    // wine's terminal console fails on the attempt.
    if (GetCurrentConsoleFontEx(out, FALSE, &font) && font.FaceName[0] != L'\0') {
        font.dwFontSize.X = 18;
        font.dwFontSize.Y = 18;
        SetCurrentConsoleFontEx(out, FALSE, &font);
    }
}

// Uses the curl on the PATH when one answers, otherwise the carried one.
void ensure_curl() {
    // Through the hidden-child runner: the command interpreter gets no console of ours to touch.
    if (exec_wait("curl --version >nul 2>&1") == 0) return;
    std::cout << "正在启用内置curl" << std::endl;
    std::ofstream out("lib\\curl.exe", std::ios::binary | std::ios::trunc);
    if (out.is_open()) {
        PayloadImage image = curl_exe_image();
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    } else {
        std::cerr << "无法创建临时文件。" << std::endl;
        std::cout << "请使用管理员身份运行程序" << std::endl;
    }
    // When the write failed, a lib\curl.exe left from an earlier run is the one that runs.
    curl_path = "lib\\curl.exe";
}

[[noreturn]] void fail_version_file(const char* what) {
    std::cerr << what << std::endl;
    std::cout << kAdminRequest << std::endl;
    // Already elevated: starting again would fail the same way, for ever.
    if (!is_admin()) relaunch_as_admin();
    end_process(0);
}

}  // namespace

void release_single_instance() {
    if (HANDLE mutex = single_instance_mutex.exchange(nullptr)) CloseHandle(mutex);
}

void relaunch_as_admin() {
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"runas", L".\\岚途客户端.exe", nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) MessageBoxW(nullptr, L"启动程序失败！请勿修改程序名", L"Error", MB_ICONERROR);
}

void write_version_file() {
    std::ofstream out("version", std::ios::out | std::ios::trunc);
    if (!out.is_open()) fail_version_file("无法打开文件");
    out << client_version;
    if (!out) {
        out.close();
        fail_version_file("写入文件失败");
    }
    out.close();
    if (!out) fail_version_file("关闭文件失败");
}

void show_startup_notice() {
    std::string notice = https_get("/service/Notice/Notice.php");
    if (!notice.empty()) std::cout << notice << std::endl;
}

int startup() {
    // Before any file is touched: a start with Windows begins in the system folder.
    enter_program_folder_if_started_by_system();
    become_single_instance();
    prepare_console();
    create_lib_folder();
    remove_leftover_replacements();
    set_console_font();
    ensure_curl();
    extract_frp_exe();
    write_version_file();
    load_config();
    if (ui == "gui") {
        // The window shows the web console, so no browser is opened; nothing printed from here on
        // is seen.
        open_browser_on_start = false;
        write_webview2_loader();  // a failure leaves an older copy, or the window reports it
        FreeConsole();
        start_window_thread();
    }
    // A forced client update ends the process here; a newer EasyTier is handed to the updater
    // while start-up goes on.
    (void)update_client("inspection");
    (void)update_easytier("update");
    SetConsoleTitleW(console_title.c_str());
    show_startup_notice();
    connect_api_server();
    client_running = true;
    std::thread(heartbeat_thread).detach();
    login_flow();
    return 0;
}

}  // namespace ltu
