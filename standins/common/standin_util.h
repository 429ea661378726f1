/*
 * Gives small test programs UTF-8 conversion, environment and folder lookups, raw file and handle
 * access, and the parsing of a cue into a Behaviour. Failures show as empty text, false or a
 * silent return, so a caller that must tell them from empty input needs its own check. The helpers
 * keep no state between calls.
 */
#pragma once
// Small helpers shared by the project's Windows stand-in programs.
#include <windows.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace standin {

// The first call measures and the second fills. Passing the length leaves the terminator out of
// the count; the early return is needed because the conversion rejects a length of 0.
inline std::string to_utf8(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// The variable's value; empty when it is not set.
inline std::wstring env_var(const wchar_t* name) {
    // This count includes the terminator, the second call's does not, so the resize drops it:
    // "abc" gives 4, then 3.
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring v(n, L'\0');
    n = GetEnvironmentVariableW(name, v.data(), n);
    v.resize(n);
    return v;
}

inline std::wstring current_directory() {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring cwd(n, L'\0');
    n = GetCurrentDirectoryW(n, cwd.data());
    cwd.resize(n);
    return cwd;
}

// Appends the bytes to the file named by the environment variable (nothing when it is unset),
// in one write, so that lines of processes running at once do not mix.
inline void append_to_log(const wchar_t* variable, const std::string& bytes) {
    std::wstring path = env_var(variable);
    if (path.empty()) return;
    // With append access alone, the system puts each write at the current end of the file, even
    // when another process has just extended it. The share flags let several processes hold it
    // open together.
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD done = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(h);
}

// Unbuffered writes straight to a standard handle, so that every piece reaches
// the reader at once.
inline void write_handle(DWORD which, const std::string& bytes) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        DWORD done = 0;
        // A write may take only part of the bytes, so the loop resumes after them; stopping at
        // zero progress prevents an endless loop.
        if (!WriteFile(h, p, static_cast<DWORD>(left), &done, nullptr) || done == 0) return;
        p += done;
        left -= done;
    }
}

// When the file cannot be opened, content keeps its old value; when a later read fails, it holds
// the bytes read so far and the result is false.
inline bool read_file(const std::wstring& path, std::string& content) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    content.clear();
    char buf[8192];
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h, buf, sizeof buf, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        content.append(buf, got);
    }
    CloseHandle(h);
    return ok;
}

// A behaviour cue: "MODE key=value key=value ...".
struct Behaviour {
    std::string mode = "success";
    std::map<std::string, std::string> params;

    // The whole value must be a decimal number: "12" gives 12, while "12x", an empty value or a
    // missing key gives the fallback.
    int number(const std::string& key, int fallback) const {
        auto it = params.find(key);
        if (it == params.end() || it->second.empty()) return fallback;
        char* end = nullptr;
        long v = std::strtol(it->second.c_str(), &end, 10);
        return (end && *end == '\0') ? static_cast<int>(v) : fallback;
    }
    std::string text(const std::string& key) const {
        auto it = params.find(key);
        return it == params.end() ? std::string() : it->second;
    }
};

// "slow delay=50 log" gives mode "slow", delay "50" and log with an empty value. A blank cue keeps
// the default mode, and a repeated key keeps its last value.
inline Behaviour parse_behaviour(const std::string& cue) {
    Behaviour b;
    std::vector<std::string> words;
    size_t i = 0;
    while (i < cue.size()) {
        while (i < cue.size() && (cue[i] == ' ' || cue[i] == '\t')) ++i;
        size_t start = i;
        while (i < cue.size() && cue[i] != ' ' && cue[i] != '\t') ++i;
        if (i > start) words.push_back(cue.substr(start, i - start));
    }
    if (words.empty()) return b;
    b.mode = words[0];
    for (size_t k = 1; k < words.size(); ++k) {
        // Only the first equals sign splits, so "a=b=c" stores "b=c" under "a".
        size_t eq = words[k].find('=');
        if (eq == std::string::npos)
            b.params[words[k]] = "";
        else
            b.params[words[k].substr(0, eq)] = words[k].substr(eq + 1);
    }
    return b;
}

}  // namespace standin
