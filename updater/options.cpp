/*
 * Turns the argument list into UpdaterOptions, then derives absolute paths, the program to start
 * and a mutex name per target folder. parse_command_line walks the arguments twice, so options may
 * stand before, between or after the ZIP and the target. Both walks must agree on which options
 * take a value.
 */
#include "updater/options.h"

#include <climits>
#include <cstdio>
#include <cwctype>

#include <shlwapi.h>

namespace ltu {
namespace {

bool is_run_option(const std::wstring& a) { return a == L"-r" || a == L"--run"; }
bool is_pid_option(const std::wstring& a) { return a == L"-p" || a == L"--pid"; }

}  // namespace

int parse_decimal(std::wstring_view text) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // Capping at INT_MAX + 1 after each digit keeps a long number from overflowing, yet leaves
        // room for the lowest int: "-2147483648" is exact, while "2147483648" gives INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

CommandLineOutcome parse_command_line(const std::vector<std::wstring>& args, UpdaterOptions& options) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& a = args[i];
        // Options to the left are already stored when this returns; those to the right are not
        // looked at, so a missing value there goes unreported.
        if (a == L"-v" || a == L"--version") return CommandLineOutcome::show_version;
        if (a == L"-h" || a == L"--help") return CommandLineOutcome::show_help;
        if (a == L"-s" || a == L"--silent") {
            options.silent = true;
        } else if (a == L"-k" || a == L"--keep") {
            options.keep_zip = true;
        } else if (a == L"-l" || a == L"--log") {
            options.write_log = true;
        } else if (is_run_option(a)) {
            if (i + 1 >= args.size()) return CommandLineOutcome::missing_run_value;
            options.run_text = args[++i];
        } else if (is_pid_option(a)) {
            if (i + 1 >= args.size()) return CommandLineOutcome::missing_pid_value;
            // Text without digits gives 0, which means no wait.
            options.pid = static_cast<DWORD>(parse_decimal(args[++i]));
        }
    }

    int positional = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& a = args[i];
        if (is_run_option(a) || is_pid_option(a)) {
            // Skips the value too, or the number in "a.zip -p 12 D:\App" would be taken for the
            // target. The first walk has already made sure that a value follows.
            ++i;
            continue;
        }
        if (!a.empty() && a[0] == L'-') continue;
        if (positional == 0) options.zip = a;
        else if (positional == 1) options.target = a;
        // A third or later positional argument is counted but stored nowhere.
        ++positional;
    }
    return CommandLineOutcome::run;
}

std::wstring absolute_from(const std::wstring& base, const std::wstring& path) {
    return PathIsRelativeW(path.c_str()) ? base + L"\\" + path : path;
}

RunCommand split_run_text(const std::wstring& run_text, const std::wstring& target) {
    RunCommand run;
    if (run_text.empty()) return run;
    size_t blank = run_text.find(L' ');
    // With target D:\App, "app.exe /a /b" gives D:\App\app.exe and "/a /b". Without a blank, find
    // returns npos and substr takes the whole text.
    run.path = run_text.substr(0, blank);
    if (blank != std::wstring::npos) run.parameters = run_text.substr(blank + 1);
    run.path = absolute_from(target, run.path);
    return run;
}

std::uint32_t target_hash(std::wstring_view target) {
    std::uint32_t h = 0x811C9DC5u;
    for (wchar_t c : target) {
        auto unit = static_cast<std::uint16_t>(c);
        // Only ASCII letters are folded, so D:\App and d:\app share a hash, but any other
        // difference in spelling is hashed as it stands.
        if (unit >= u'A' && unit <= u'Z') unit = static_cast<std::uint16_t>(unit + 0x20);
        // Unsigned arithmetic wraps modulo 2^32, which the hash relies on. Each code unit takes
        // two rounds: 'A' feeds in 0x61, then 0x00.
        h = (h ^ (unit & 0xFFu)) * 0x01000193u;
        h = (h ^ (unit >> 8)) * 0x01000193u;
    }
    return h;
}

std::wstring target_hash_hex(std::wstring_view target) {
    wchar_t buf[16];
    std::swprintf(buf, 16, L"%08X", static_cast<unsigned>(target_hash(target)));
    return buf;
}

std::wstring target_mutex_name(std::wstring_view target) {
    return L"Local\\LtuUpd_" + target_hash_hex(target);
}

}  // namespace ltu
