#pragma once
// The updater's one output channel: its console (unless silent) and, with -l, update.log.
#include <string>
#include <string_view>

#include "core/base/unique_handle.h"

namespace ltu {

extern const std::wstring updater_version;  // L"1.6.0"
extern bool silent_mode;                    // -s: nothing on the console, no closing pauses

// update.log, opened for appending with reading and writing shared, so that two updaters
// started from one folder can both write to it. Closed until `open` succeeds.
class LogFile {
public:
    bool open(const std::wstring& path);
    bool is_open() const { return static_cast<bool>(file_); }
    void close() { file_.reset(); }
    void write(const std::string& bytes);

private:
    UniqueHandle file_;
};
extern LogFile log_file;

// Writes the message and a line end to standard output unless silent_mode, and the log line to
// log_file when it is open.
void log_line(std::wstring_view message);

// One line of update.log: "[YYYY-MM-DD HH:MM:SS] ", the message with each UTF-16 code unit encoded
// as UTF-8 on its own, then CR LF.
std::string format_log_line(const SYSTEMTIME& time, std::wstring_view message);

// Writes text to a standard handle so that it reads right whatever the console's code page:
// through WriteConsoleW on a console, as UTF-8 bytes on a pipe or file.
void write_std(DWORD which, std::wstring_view text);

}  // namespace ltu
