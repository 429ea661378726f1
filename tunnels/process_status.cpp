/*
 * Gives the starts and their output monitors their common tools: the handover of a pipe to a new
 * thread, the reading of its output and the buffer that markers are searched in. A monitor passes
 * each chunk from read_output_chunk to OutputLines, which joins lines split between reads and
 * bounds their length. The other functions make the time stamps and file names of the logs.
 */
#include "tunnels/process_status.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace ltu {

std::string make_start_time() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%d-%d-%d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return buf;
}

bool start_monitor_thread(LPTHREAD_START_ROUTINE monitor, UniqueHandle& read_end, const std::string& name,
                          DWORD process_id) {
    auto info = std::make_unique<MonitorThreadInfo>();
    info->pipe_read = read_end.get();
    info->name = name;
    info->start_time = make_start_time();
    info->process_id = process_id;
    HANDLE thread = CreateThread(nullptr, 0, monitor, info.get(), 0, nullptr);
    if (thread == nullptr) return false;
    // Both releases wait until the thread exists: earlier they would leak on failure, and without
    // them the info and the pipe would be freed twice.
    info.release();
    read_end.release();
    CloseHandle(thread);
    return true;
}

std::string log_backup_stamp(std::string start_time) {
    for (char& c : start_time) {
        if (c == ':') c = '-';
        else if (c == ' ') c = '_';
    }
    return start_time;
}

std::string safe_log_name(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, are not negative and taken for
    // control characters.
    for (unsigned char c : name) {
        bool unsafe = c < 0x20 || c == 0x7f || c == '\\' || c == '/' || c == ':' || c == '*' ||
                      c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
        out += unsafe ? '_' : static_cast<char>(c);
    }
    // "a...b" becomes "a__.b": the single dot left over is harmless.
    for (size_t pos = out.find(".."); pos != std::string::npos; pos = out.find("..", pos)) {
        out.replace(pos, 2, "__");
    }
    return out;
}

bool read_output_chunk(HANDLE pipe, std::string& chunk) {
    char buf[4096];
    DWORD got = 0;
    if (!ReadFile(pipe, buf, 4095, &got, nullptr) || got == 0) return false;
    // A chunk that begins with a NUL byte comes out empty, yet the result is true and reading goes
    // on.
    chunk.assign(buf, std::find(buf, buf + got, '\0'));
    return true;
}

bool OutputLines::take(std::string_view chunk, size_t& at) {
    if (at >= chunk.size()) return false;
    const size_t line_start = text_.rfind('\n');
    size_t line = line_start == std::string::npos ? text_.size() : text_.size() - line_start - 1;
    size_t end = at;
    // With 65000 bytes pending and 4000 more without a line end, this takes 536, end_round clears
    // the full line, and the next call takes the other 3464. Without end_round in between, a full
    // line would let nothing in and the caller's loop would not end.
    while (end < chunk.size() && line < output_line_limit) {
        line = chunk[end] == '\n' ? 0 : line + 1;
        ++end;
    }
    text_.append(chunk.substr(at, end - at));
    at = end;
    return true;
}

void OutputLines::end_round() {
    const size_t last_line_end = text_.rfind('\n');
    if (last_line_end != std::string::npos) text_.erase(0, last_line_end + 1);
    if (text_.size() >= output_line_limit) text_.clear();
}

}  // namespace ltu
