// How long a tunnel start takes beyond the frp client's own start: for each of N starts (offline,
// against the frp client stand-in), the time from the start_tunnel call to its reply minus the
// time from the frp client's creation to its "start proxy success" line. Prints each overhead and
// the median in milliseconds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/state.h"
#include "tunnels/frp_exe.h"
#include "tunnels/tunnel_process.h"

namespace {

long long to_ms(const FILETIME& ft) {
    ULARGE_INTEGER v;
    v.LowPart = ft.dwLowDateTime;
    v.HighPart = ft.dwHighDateTime;
    return static_cast<long long>(v.QuadPart / 10000);
}

long long now_ms() {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    return to_ms(ft);
}

// The stand-in stamps each line with its local time, "YYYY-MM-DD HH:MM:SS.mmm".
long long success_line_ms(const std::string& log) {
    size_t marker = log.rfind("start proxy success");
    if (marker == std::string::npos) return -1;
    size_t line = log.rfind('\n', marker);
    line = line == std::string::npos ? 0 : line + 1;
    SYSTEMTIME local{};
    if (std::sscanf(log.c_str() + line, "%hu-%hu-%hu %hu:%hu:%hu.%hu", &local.wYear, &local.wMonth, &local.wDay,
                    &local.wHour, &local.wMinute, &local.wSecond, &local.wMilliseconds) != 7) {
        return -1;
    }
    SYSTEMTIME utc;
    FILETIME ft;
    TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc);
    SystemTimeToFileTime(&utc, &ft);
    return to_ms(ft);
}

std::string read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    CreateDirectoryW(L"lib", nullptr);
    ltu::extract_frp_exe();
    std::ofstream("config.ini") << "server_ip=127.0.0.1\nserver_port=7000\nversion=1.1.3\n";
    ltu::offline = "true";
    ltu::curl_path = "Z:\\no\\curl.exe";
    SetEnvironmentVariableW(L"LTU_FRPC_STANDIN", L"success delay=0");

    std::vector<long long> overheads;
    for (int i = 0; i < runs; ++i) {
        std::lock_guard<std::mutex> lock(ltu::tunnels_mutex);
        const long long called = now_ms();
        std::string reply = ltu::start_tunnel_result("bench");
        const long long replied = now_ms();
        FILETIME created, exited, kernel, user;
        GetProcessTimes(ltu::running_tunnels["bench"].process.get(), &created, &exited, &kernel, &user);
        const long long printed = success_line_ms(read_all("logs/frp_bench.log"));
        if (reply.find("\"code\":0") == std::string::npos || printed < 0) {
            std::fprintf(stderr, "start %d failed: %s\n", i, reply.c_str());
            return 1;
        }
        overheads.push_back((replied - called) - (printed - to_ms(created)));
        std::printf("start %2d: reply after %lld ms, frp client printed after %lld ms, overhead %lld ms\n", i,
                    replied - called, printed - to_ms(created), overheads.back());
        ltu::stop_all_tunnels();
        Sleep(100);
    }
    std::sort(overheads.begin(), overheads.end());
    std::printf("median overhead over %d starts: %lld ms\n", runs, overheads[overheads.size() / 2]);
    return 0;
}
