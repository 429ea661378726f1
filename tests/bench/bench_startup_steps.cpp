// What start-up's steps before the window thread cost under wine: each step, run as start-up runs
// it, N times (default 5) in the working folder; prints each step's median in milliseconds. Usage:
// bench_startup_steps [N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "core/base/child_process.h"
#include "core/base/config.h"
#include "core/startup.h"
#include "desktop/webview2_loader.h"
#include "payloads/payloads.h"
#include "tunnels/frp_exe.h"

namespace {

// Turns the performance counter's ticks into milliseconds; only the difference of two readings
// means anything. At 10,000,000 ticks a second, 25,000 ticks apart gives 2.5 ms.
double now_ms() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Step {
    const char* name;
    std::function<void()> run;
};

}  // namespace

int main(int argc, char** argv) {
    // An argument that is no number reads as 0 and is raised to 1, so the median below always has
    // a sample to pick.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    CreateDirectoryW(L"lib", nullptr);
    // Results are dropped, so a step that fails is timed like one that succeeds. All repeats of a
    // step run back to back, and later ones meet whatever files the earlier ones left.
    const Step steps[] = {
        {"curl check (cmd.exe /c curl --version)", [] { (void)ltu::exec_wait("curl --version >nul 2>&1"); }},
        {"write lib\\curl.exe", [] { (void)ltu::write_payload_file("lib\\curl.exe", ltu::curl_exe_image()); }},
        {"write lib\\frp.exe", [] { (void)ltu::extract_frp_exe(); }},
        {"write version", [] { ltu::write_version_file(); }},
        {"load config.ini", [] { (void)ltu::load_config(); }},
        {"write lib\\WebView2Loader.dll", [] { (void)ltu::write_webview2_loader(); }},
    };
    std::printf("%-42s %10s  (bytes: curl %zu, frp %zu, loader %zu)\n", "step", "median ms",
                ltu::curl_exe_image().size(), ltu::frp_exe_image().size(), ltu::webview2_loader_image().size());
    for (const Step& step : steps) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            const double began = now_ms();
            step.run();
            times.push_back(now_ms() - began);
        }
        // Sorting puts the median at index size/2: the third smallest of 5 runs, and the upper of
        // the two middle times for an even count.
        std::sort(times.begin(), times.end());
        std::printf("%-42s %10.1f\n", step.name, times[times.size() / 2]);
    }
    return 0;
}
