// Stand-in of the client program, for the updater's tests: the program that the updater waits
// for and starts again.
//
// Command line: client_standin [--hold MS [--until FILE]] [anything else]
//
// Every start appends one JSON line to the file named by LTU_CLIENT_STANDIN_LOG:
//   {"pid":N,"exe":"...","cwd":"...","size":N,"args":["...",...]}
// (the Windows process id, its own program path and size, the working folder, and every
// argument after the program name). With --hold MS it then keeps its own program file open for
// MS milliseconds, shared for reading only as a running program's file is on Windows, so the
// file can be neither opened exclusively nor replaced meanwhile; with --until FILE it lets go (and
// ends) as soon as FILE exists, so a test holds the file for exactly as long as it needs.
// Exit code 0.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "standins/common/standin_util.h"

namespace {

std::string json_string(const std::wstring& text) {
    std::string out = "\"";
    for (char c : standin::to_utf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t exe[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH * 4);
    std::wstring self(exe, n);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    unsigned long long size = 0;
    if (GetFileAttributesExW(self.c_str(), GetFileExInfoStandard, &data))
        size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;

    DWORD hold_ms = 0;
    std::wstring release_file;
    std::string args = "[";
    for (int i = 1; i < argc; ++i) {
        if (std::wstring(argv[i]) == L"--hold" && i + 1 < argc) hold_ms = wcstoul(argv[i + 1], nullptr, 10);
        if (std::wstring(argv[i]) == L"--until" && i + 1 < argc) release_file = argv[i + 1];
        if (i > 1) args += ',';
        args += json_string(argv[i]);
    }
    args += "]";

    // Opened before the start is reported, so that a test that has seen the line knows the file is held.
    HANDLE held = INVALID_HANDLE_VALUE;
    if (hold_ms > 0)
        held = CreateFileW(self.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);

    std::string line = "{\"pid\":" + std::to_string(GetCurrentProcessId()) + ",\"exe\":" + json_string(self) +
                       ",\"cwd\":" + json_string(standin::current_directory()) + ",\"size\":" + std::to_string(size) +
                       ",\"args\":" + args + "}\n";
    standin::append_to_log(L"LTU_CLIENT_STANDIN_LOG", line);

    if (held != INVALID_HANDLE_VALUE) {
        const ULONGLONG until = GetTickCount64() + hold_ms;
        if (release_file.empty()) Sleep(hold_ms);
        while (!release_file.empty() && GetTickCount64() < until &&
               GetFileAttributesW(release_file.c_str()) == INVALID_FILE_ATTRIBUTES) {
            Sleep(50);
        }
        CloseHandle(held);
    }
    return 0;
}
