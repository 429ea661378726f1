#pragma once
// The updater's command line and the names and paths derived from it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/win32.h"

namespace ltu {

// The settings of one run.
struct UpdaterOptions {
    bool silent = false;
    bool keep_zip = false;   // -k: keep the ZIP after a successful update
    bool write_log = false;  // -l: write update.log
    std::wstring run_text;   // -r: program to start afterwards, its parameters after the first blank
    DWORD pid = 0;           // -p: process to wait for first; 0 = no wait
    std::wstring zip = L"update.zip";
    std::wstring target;     // empty: the working directory
};

enum class CommandLineOutcome { run, show_version, show_help, missing_run_value, missing_pid_value };

// Reads the arguments after the program name: first the options (left to right; -v and -h end the
// scan; an option with a value takes the next argument whatever it is; the last -r / -p counts),
// then the positional arguments (the ZIP, then the target folder; other arguments beginning with
// '-' are skipped, an empty one counts).
CommandLineOutcome parse_command_line(const std::vector<std::wstring>& args, UpdaterOptions& options);

// A decimal integer as the C runtime's wtoi reads it: leading white space, an optional sign,
// digits up to the first other character; no digits give 0.
int parse_decimal(std::wstring_view text);

// `path` itself when absolute, otherwise `base` + "\" + `path`.
std::wstring absolute_from(const std::wstring& base, const std::wstring& path);

// The program to start afterwards: the run text split at its first blank, a relative program
// path taken from the target folder.
struct RunCommand {
    std::wstring path;        // empty: nothing to start
    std::wstring parameters;
};
RunCommand split_run_text(const std::wstring& run_text, const std::wstring& target);

// 32-bit FNV-1a over the path's UTF-16 code units (low byte first), 'A'..'Z' folded to lower case.
std::uint32_t target_hash(std::wstring_view target);
// "Local\LtuUpd_XXXXXXXX": one updater per target folder.
std::wstring target_mutex_name(std::wstring_view target);
// The hash as eight uppercase hexadecimal digits.
std::wstring target_hash_hex(std::wstring_view target);

}  // namespace ltu
