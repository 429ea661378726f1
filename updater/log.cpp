/*
 * Formats the updater's messages and delivers them. log_line is the hub: it passes the text to
 * write_std unless silent_mode is set and, when log_file is open, stamps it with local time
 * through format_log_line and appends it. The two outputs are independent, so silent mode does not
 * stop the log file.
 */
#include "updater/log.h"

#include <cstdio>

#include "core/base/text.h"

namespace ltu {

const std::wstring updater_version = L"1.6.0";
bool silent_mode = false;
LogFile log_file;

bool LogFile::open(const std::wstring& path) {
    // Append access without general write access puts each write at the current end of the file,
    // so lines from another updater are not overwritten; OPEN_ALWAYS keeps what an existing log
    // holds.
    file_.reset(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return is_open();
}

void LogFile::write(const std::string& bytes) {
    if (!is_open()) return;
    DWORD done = 0;
    WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
}

std::string format_log_line(const SYSTEMTIME& time, std::wstring_view message) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d] ", time.wYear, time.wMonth, time.wDay,
                  time.wHour, time.wMinute, time.wSecond);
    std::string line = stamp;
    for (wchar_t unit : message) {
        auto u = static_cast<unsigned>(static_cast<unsigned short>(unit));
        if (u < 0x80) {
            line += static_cast<char>(u);
        } else if (u < 0x800) {
            line += static_cast<char>(0xC0 | (u >> 6));
            line += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            // Three bytes for 0x800 and above: U+66F4 becomes E6 9B B4.
            line += static_cast<char>(0xE0 | (u >> 12));
            line += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            line += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    line += "\r\n";
    return line;
}

void write_std(DWORD which, std::wstring_view text) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    DWORD done = 0;
    // GetConsoleMode succeeds only on a console, so its failure marks redirected output.
    if (GetConsoleMode(h, &mode)) {
        WriteConsoleW(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
        return;
    }
    std::string bytes = wide_to_utf8(text);
    const char* p = bytes.data();
    size_t left = bytes.size();
    // A pipe may take only part of the bytes; the test for done > 0 prevents an endless loop when
    // nothing is accepted.
    while (left > 0 && WriteFile(h, p, static_cast<DWORD>(left), &done, nullptr) && done > 0) {
        p += done;
        left -= done;
    }
}

void log_line(std::wstring_view message) {
    if (!silent_mode) write_std(STD_OUTPUT_HANDLE, std::wstring(message) + L"\r\n");
    if (log_file.is_open()) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        log_file.write(format_log_line(now, message));
    }
}

}  // namespace ltu
