#pragma once
// Hidden child programs: one way of starting them, and the two runners built on it.
#include <optional>
#include <string>
#include <vector>

#include "core/base/unique_handle.h"

namespace ltu {

// Starts `command_line` with CREATE_NO_WINDOW (and SW_HIDE when `hide_window`), its standard output
// and standard error going to `output` and its standard input the client's own. The child inherits
// exactly those handles: they are handed over through an explicit handle list, and the inheritable
// copies exist only while a process-wide lock is held, so a child started at the same moment on
// another thread never keeps another call's pipe open. `output` itself need not be inheritable.
// Runs in the client's environment and working folder; `extra_flags` are added to the creation
// flags (CREATE_SUSPENDED, for a child that must join a job before it runs). Empty when the
// process was not created; GetLastError then tells why.
std::optional<ChildProcess> spawn_hidden(const std::wstring& command_line, HANDLE output,
                                         bool hide_window, DWORD extra_flags = 0);

// How long a captured program may run and how much it may print unless its caller says otherwise.
constexpr DWORD child_output_time_limit_ms = 60000;
constexpr size_t child_output_limit = 4 * 1024 * 1024;

// Runs a command line hidden and returns what it wrote to standard output and standard error,
// trailing blanks, tabs and line ends removed. The empty text stands for every failure: no pipe,
// a program that cannot be started, no output, an HTML page (a server's error page), or a
// program that outlived `limit_ms` or printed more than `max_bytes` (it is ended).
std::string exec_capture(const std::string& command_line, DWORD limit_ms = child_output_time_limit_ms,
                         size_t max_bytes = child_output_limit);

// Runs a command line hidden (no shell) and returns what it wrote to standard output and standard
// error, unchanged but for each read being kept up to its first NUL byte. Bounded: a program that
// has not closed its output within `limit_ms`, or that writes more than `max_bytes`, is ended.
// Empty (no value) on every failure: no pipe, a program that cannot be started, a limit reached.
std::optional<std::string> exec_capture_bounded(const std::wstring& command_line, DWORD limit_ms,
                                                size_t max_bytes);

// A command line that hands each of `args` (UTF-8; the program first) to the started program
// exactly as it is: each is quoted the way the C runtime reads its command line back, so blanks,
// quotes and backslashes stay inside their argument. No command interpreter reads it, so "%", "&",
// "^" and the like are plain characters.
std::wstring command_line_of(const std::vector<std::string>& args);

// Runs a command line hidden (no shell) with its output sent to the null device and returns its
// exit code; -1 when it could not be started or had not ended within `limit_ms` (it is then ended).
int run_hidden_wait(const std::wstring& command_line, DWORD limit_ms);

// Runs "cmd.exe /c " + command hidden (the command line reaches the shell as UTF-16), sends its
// output to the null device and returns its exit code, or -1 when it could not be started. It
// waits for the shell alone, not for programs that the command starts and leaves running.
int exec_wait(const std::string& command);

// The process runs with administrator rights (member of the built-in Administrators group).
bool is_admin();

}  // namespace ltu
