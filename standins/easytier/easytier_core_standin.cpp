// Stand-in of EasyTier's daemon, easytier-core, for tests.
//
// Command line: easytier-core -c FILE      runs the network of FILE (read whole; unreadable: exit 1)
//               easytier-core -V           prints its version and ends
//
// What it prints after the start comes from a comment line "# standin: MODE key=value ..." in
// FILE, else from the environment variable LTU_EASYTIER_STANDIN (same syntax), else success:
//
//   success [delay=MS]                     start-up lines, then "new peer added", runs on
//   connect_error [then=success] [then_delay=MS]
//                                          "connect to server error", then optionally (after
//                                          then_delay, default 1000) "new peer added", runs on
//   both                                   both markers in one write, runs on
//   silence                                prints nothing, runs on
//   flood bytes=N                          start-up lines, N bytes "x" with no line end, then
//                                          right after them the "new peer added" line, runs on
//   exit [code=N] [delay=MS]               one ordinary line, then ends with N (default 1)
//
// "delay" (default 200 ms) comes before the first marker. When LTU_EASYTIER_STANDIN_LOG names a
// file, every start appends the command line (UTF-8), a tab, the current folder and a line feed.
// Usage errors exit with 2.

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string>

#include "standins/common/standin_util.h"

namespace {

using standin::to_utf8;

void out(const std::string& bytes) { standin::write_handle(STD_OUTPUT_HANDLE, bytes); }

[[noreturn]] void run_forever() {
    for (;;) Sleep(INFINITE);
}

// The text after "# standin:" on its own comment line, or the empty text.
std::string cue_in(const std::string& config) {
    const std::string tag = "# standin:";
    size_t at = config.find(tag);
    if (at == std::string::npos || (at > 0 && config[at - 1] != '\n')) return {};
    size_t end = config.find_first_of("\r\n", at);
    return config.substr(at + tag.size(), end == std::string::npos ? std::string::npos : end - at - tag.size());
}

const char kStartLines[] =
    "2025-01-01 12:00:00 INFO easytier_core: starting easytier-core with config\n"
    "2025-01-01 12:00:00 INFO easytier::instance: instance started, virtual ipv4: 10.126.126.2\n";
const char kConnectError[] =
    "2025-01-01 12:00:01 WARN easytier::connector: connect to server error: tcp://127.0.0.1:11010 refused\n";
const char kNewPeer[] = "2025-01-01 12:00:01 INFO easytier::peers: new peer added. peer_id: 3920413207\n";

}  // namespace

int main() {
    standin::append_to_log(L"LTU_EASYTIER_STANDIN_LOG",
                           to_utf8(GetCommandLineW()) + "\t" + to_utf8(standin::current_directory()) + "\n");
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return 2;
    std::wstring first = argc > 1 ? argv[1] : L"";
    std::wstring config_path = argc > 2 ? argv[2] : L"";
    const bool version = argc == 2 && (first == L"-V" || first == L"--version");
    const bool run = argc == 3 && first == L"-c";
    LocalFree(argv);
    if (version) {
        out("easytier-core 2.1.2-standin\n");
        return 0;
    }
    if (!run) {
        standin::write_handle(STD_ERROR_HANDLE, "Usage: easytier-core -c FILE | -V\n");
        return 2;
    }
    std::string config;
    if (!standin::read_file(config_path, config)) {
        out("error: cannot read config file " + to_utf8(config_path) + "\n");
        return 1;
    }
    std::string cue = cue_in(config);
    if (cue.empty()) cue = to_utf8(standin::env_var(L"LTU_EASYTIER_STANDIN"));
    const standin::Behaviour b = standin::parse_behaviour(cue);
    const DWORD delay = static_cast<DWORD>(b.number("delay", 200));

    if (b.mode == "exit") {
        out(kStartLines);
        Sleep(static_cast<DWORD>(b.number("delay", 0)));
        return b.number("code", 1);
    }
    if (b.mode == "silence") run_forever();
    out(kStartLines);
    Sleep(delay);
    if (b.mode == "success") {
        out(kNewPeer);
    } else if (b.mode == "flood") {
        const std::string block(64 * 1024, 'x');
        for (long long left = b.number("bytes", 0); left > 0; left -= static_cast<long long>(block.size())) {
            out(block.substr(0, static_cast<size_t>(std::min<long long>(left, static_cast<long long>(block.size())))));
        }
        out(kNewPeer);
    } else if (b.mode == "both") {
        out(std::string(kConnectError) + kNewPeer);
    } else if (b.mode == "connect_error") {
        out(kConnectError);
        if (b.text("then") == "success") {
            Sleep(static_cast<DWORD>(b.number("then_delay", 1000)));
            out(kNewPeer);
        }
    } else {
        standin::write_handle(STD_ERROR_HANDLE, "standin: unknown mode " + b.mode + "\n");
        return 3;
    }
    run_forever();
}
