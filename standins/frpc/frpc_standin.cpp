// Stand-in of the frp client, for tests and the default payload.
//
// Command line: frpc_standin -c FILE [--ltu]   (the two options in any order)
//
// It reads FILE as a small TOML subset (key = value lines, [[proxies]] tables,
// quoted strings, integers) to learn the proxy name, then plays one of several
// behaviours, printing frp-like log lines on standard output:
//
//   success [delay=MS]                          login + "start proxy success", then runs on
//   start_error [delay=MS] [prefixed=0|1]       "[NAME] start error: NAME port already used"
//                                               (prefixed=0: without the repeated NAME), runs on
//   connect_error [then=success] [delay=MS] [then_delay=MS]
//                                               "connect to server error: dial tcp ...", then
//                                               optionally "start proxy success", runs on
//   already_exists [first=success] [delay=MS] [then_delay=MS]
//                                               "login to server failed: proxy [NAME] already exists"
//                                               (first=success: after a successful start), runs on
//   split [delay=MS] [pause=MS]                 "start proxy suc" + pause + "cess\n", runs on
//   silence                                     prints nothing, runs on
//   late [pause=MS]                             one ordinary line, then after the pause (default
//                                               10000) another one without a marker, runs on
//   exit [code=N] [delay=MS]                    one ordinary line, then exits with N (default 1)
//                                               after the delay (default 0)
//   child [delay=MS]                            starts a sleeping copy of itself, then as success
//   flood bytes=N [delay=MS]                    as success, then N bytes "x" with no line end and
//                                               right after them "login to server failed: proxy
//                                               [NAME] already exists", runs on
//
// The behaviour comes from a comment line "# standin: MODE key=value ..." in FILE,
// else from the environment variable LTU_FRPC_STANDIN (same syntax), else success.
// "delay" defaults to 200 ms except for exit. A copy started by child mode gets
// LTU_FRPC_STANDIN_ROLE=child and only sleeps.
//
// When LTU_FRPC_STANDIN_LOG names a file, every start appends one line to it:
// the command line (UTF-8), a tab, the current folder, a line feed.
//
// Usage errors exit with 2, an unreadable FILE with 1.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "standins/common/standin_util.h"

namespace {

using standin::Behaviour;
using standin::env_var;
using standin::parse_behaviour;
using standin::read_file;
using standin::to_utf8;
using standin::write_handle;

void out(const std::string& bytes) { write_handle(STD_OUTPUT_HANDLE, bytes); }
void err(const std::string& bytes) { write_handle(STD_ERROR_HANDLE, bytes); }

// "YYYY-MM-DD HH:MM:SS.mmm [L] [client/service.go:295] "
std::string prefix(char level) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u [%c] [client/service.go:295] ",
                  static_cast<unsigned>(t.wYear), static_cast<unsigned>(t.wMonth), static_cast<unsigned>(t.wDay),
                  static_cast<unsigned>(t.wHour), static_cast<unsigned>(t.wMinute),
                  static_cast<unsigned>(t.wSecond), static_cast<unsigned>(t.wMilliseconds), level);
    return buf;
}

void log_line(char level, const std::string& text) { out(prefix(level) + text + "\n"); }

[[noreturn]] void run_forever() {
    for (;;) Sleep(INFINITE);
}

void append_start_log() {
    standin::append_to_log(L"LTU_FRPC_STANDIN_LOG",
                           to_utf8(GetCommandLineW()) + "\t" + to_utf8(standin::current_directory()) + "\n");
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// A TOML value: "basic string", 'literal string', or a bare value up to a comment.
std::string toml_value(const std::string& raw) {
    std::string v = trim(raw);
    if (v.empty()) return v;
    if (v[0] == '\'') {
        size_t end = v.find('\'', 1);
        return v.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    if (v[0] == '"') {
        std::string r;
        for (size_t i = 1; i < v.size(); ++i) {
            char c = v[i];
            if (c == '"') break;
            if (c == '\\' && i + 1 < v.size()) {
                char e = v[++i];
                switch (e) {
                    case 'n': r += '\n'; break;
                    case 't': r += '\t'; break;
                    case 'r': r += '\r'; break;
                    case 'u':
                        if (i + 4 < v.size()) {
                            wchar_t wc = static_cast<wchar_t>(std::strtoul(v.substr(i + 1, 4).c_str(), nullptr, 16));
                            r += to_utf8(std::wstring(1, wc));
                            i += 4;
                        }
                        break;
                    default: r += e; break;
                }
                continue;
            }
            r += c;
        }
        return r;
    }
    size_t hash = v.find('#');
    if (hash != std::string::npos) v = trim(v.substr(0, hash));
    return v;
}

struct Config {
    std::string mode_text;  // text after "# standin:", empty when there is none
    std::string server_addr;
    std::string server_port;
    std::string name;  // of the first proxy
};

Config parse_config(const std::string& text) {
    Config cfg;
    bool in_proxies = false;
    bool have_name = false;
    bool have_mode = false;
    size_t pos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = trim(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        pos = nl == std::string::npos ? text.size() : nl + 1;
        if (line.empty()) continue;
        if (line[0] == '#') {
            std::string c = trim(line.substr(1));
            if (!have_mode && c.compare(0, 8, "standin:") == 0) {
                cfg.mode_text = trim(c.substr(8));
                have_mode = true;
            }
            continue;
        }
        if (line[0] == '[') {
            in_proxies = line.compare(0, 11, "[[proxies]]") == 0;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq));
        std::string value = toml_value(line.substr(eq + 1));
        if (in_proxies) {
            if (key == "name" && !have_name) {
                cfg.name = value;
                have_name = true;
            }
        } else if (key == "serverAddr") {
            cfg.server_addr = value;
        } else if (key == "serverPort") {
            cfg.server_port = value;
        }
    }
    return cfg;
}

const char kRunId[] = "[3f9c2a71d84b06e5] ";

void print_success(const std::string& name) {
    log_line('I', std::string(kRunId) + "login to server success, get run id [3f9c2a71d84b06e5]");
    log_line('I', std::string(kRunId) + "proxy added: [" + name + "]");
    log_line('I', std::string(kRunId) + "[" + name + "] start proxy success");
}

// Starts a copy of this program with the same command line that only sleeps.
void start_sleeping_child() {
    wchar_t exe[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(nullptr, exe, static_cast<DWORD>(sizeof exe / sizeof exe[0]));
    if (n == 0 || n >= sizeof exe / sizeof exe[0]) {
        log_line('E', "standin: cannot find its own program file");
        return;
    }
    std::wstring cmd = GetCommandLineW();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    SetEnvironmentVariableW(L"LTU_FRPC_STANDIN_ROLE", L"child");
    BOOL ok = CreateProcessW(exe, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(L"LTU_FRPC_STANDIN_ROLE", nullptr);
    if (!ok) {
        log_line('E', "standin: cannot start the child process, error " + std::to_string(GetLastError()));
        return;
    }
    log_line('I', "standin: child process started, pid " + std::to_string(pi.dwProcessId));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

int usage() {
    err("Usage: frpc -c FILE [--ltu]\n");
    return 2;
}

}  // namespace

int main() {
    append_start_log();

    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return usage();
    std::wstring config_path;
    bool have_config = false;
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        if (a == L"-c" && i + 1 < argc && !have_config) {
            config_path = argv[++i];
            have_config = true;
        } else if (a == L"--ltu") {
            // Marks a configuration handed out by the service; nothing to do here.
        } else {
            LocalFree(argv);
            return usage();
        }
    }
    LocalFree(argv);
    if (!have_config) return usage();

    std::string text;
    if (!read_file(config_path, text)) {
        err("error: read config file " + to_utf8(config_path) + " failed\n");
        return 1;
    }
    Config cfg = parse_config(text);
    const std::string name = cfg.name.empty() ? std::string("proxy") : cfg.name;

    if (!env_var(L"LTU_FRPC_STANDIN_ROLE").empty()) run_forever();  // the sleeping copy of child mode

    std::string cue = cfg.mode_text;
    if (cue.empty()) cue = to_utf8(env_var(L"LTU_FRPC_STANDIN"));
    const Behaviour b = parse_behaviour(cue);
    const int delay = b.number("delay", b.mode == "exit" ? 0 : 200);
    const std::string server = (cfg.server_addr.empty() ? std::string("127.0.0.1") : cfg.server_addr) + ":" +
                               (cfg.server_port.empty() ? std::string("7000") : cfg.server_port);

    if (b.mode == "success") {
        Sleep(static_cast<DWORD>(delay));
        print_success(name);
        run_forever();
    }
    if (b.mode == "flood") {
        Sleep(static_cast<DWORD>(delay));
        print_success(name);
        const std::string block(64 * 1024, 'x');
        for (long long left = b.number("bytes", 0); left > 0; left -= static_cast<long long>(block.size())) {
            out(block.substr(0, static_cast<size_t>(left < static_cast<long long>(block.size()) ? left : block.size())));
        }
        log_line('W', "login to server failed: proxy [" + name + "] already exists");
        run_forever();
    }
    if (b.mode == "start_error") {
        Sleep(static_cast<DWORD>(delay));
        log_line('I', std::string(kRunId) + "login to server success, get run id [3f9c2a71d84b06e5]");
        const bool prefixed = b.number("prefixed", 1) != 0;
        log_line('W', std::string(kRunId) + "[" + name + "] start error: " + (prefixed ? name + " " : std::string()) +
                          "port already used");
        run_forever();
    }
    if (b.mode == "connect_error") {
        Sleep(static_cast<DWORD>(delay));
        log_line('W', "connect to server error: dial tcp " + server +
                          ": connectex: No connection could be made because the target machine actively refused it.");
        if (b.text("then") == "success") {
            Sleep(static_cast<DWORD>(b.number("then_delay", 1000)));
            print_success(name);
        }
        run_forever();
    }
    if (b.mode == "already_exists") {
        Sleep(static_cast<DWORD>(delay));
        if (b.text("first") == "success") {
            print_success(name);
            Sleep(static_cast<DWORD>(b.number("then_delay", 1000)));
        }
        log_line('W', "login to server failed: proxy [" + name + "] already exists");
        run_forever();
    }
    if (b.mode == "split") {
        Sleep(static_cast<DWORD>(delay));
        out(prefix('I') + kRunId + "[" + name + "] start proxy suc");
        Sleep(static_cast<DWORD>(b.number("pause", 300)));
        out("cess\n");
        run_forever();
    }
    if (b.mode == "silence") run_forever();
    if (b.mode == "late") {
        Sleep(static_cast<DWORD>(delay));
        log_line('I', "start frpc service for config file [" + to_utf8(config_path) + "]");
        Sleep(static_cast<DWORD>(b.number("pause", 10000)));
        log_line('I', std::string(kRunId) + "try to connect to server...");
        run_forever();
    }
    if (b.mode == "exit") {
        log_line('I', "start frpc service for config file [" + to_utf8(config_path) + "]");
        Sleep(static_cast<DWORD>(delay));
        return b.number("code", 1);
    }
    if (b.mode == "child") {
        start_sleeping_child();
        Sleep(static_cast<DWORD>(delay));
        print_success(name);
        run_forever();
    }
    err("standin: unknown mode " + b.mode + "\n");
    return 3;
}
