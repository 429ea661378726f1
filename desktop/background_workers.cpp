#include "desktop/background_workers.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/pacing.h"
#include "core/base/state.h"
#include "core/base/text.h"
#include "core/base/version.h"
#include "core/link/service_wire.h"
#include "core/update_check.h"
#include "desktop/main_window.h"
#include "desktop/tray.h"
#include "desktop/window_ids.h"
#include "tunnels/tunnel_process.h"

namespace ltu {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kUpdateCheckDelay{8000};
constexpr milliseconds kWatchPeriod{5000};
constexpr milliseconds kEndRecheck{1500};

std::atomic<int> running_count{0};

// Names of running_tunnels in name order, each with whether its frp client still runs. Takes
// tunnels_mutex; the process handles are used only while it is held.
std::vector<std::pair<std::string, bool>> look_at_tunnels() {
    std::vector<std::pair<std::string, bool>> seen;
    std::lock_guard<std::mutex> lock(tunnels_mutex);
    for (const auto& [name, child] : running_tunnels) seen.emplace_back(name, process_running(child));
    return seen;
}

void store_count(const std::vector<std::pair<std::string, bool>>& seen) {
    int count = 0;
    for (const auto& entry : seen) count += entry.second ? 1 : 0;
    running_count = count;
}

void repaint_title_bar() {
    if (HWND bar = title_bar_handle()) InvalidateRect(bar, nullptr, FALSE);
}

// After the re-check: true when the entry is still there and its frp client still does not run.
bool still_ended(const std::string& name) {
    std::lock_guard<std::mutex> lock(tunnels_mutex);
    auto it = running_tunnels.find(name);
    return it != running_tunnels.end() && !process_running(it->second);
}

}  // namespace

int running_tunnel_count() { return running_count; }

void recount_running_tunnels() {
    store_count(look_at_tunnels());
    repaint_title_bar();
}

void update_check_thread(HWND main) {
    pause_for(kUpdateCheckDelay);
    // A forced update installs here and ends the process.
    const std::string version = get_reply_field(update_client("inspection"), "version");
    if (!is_newer_version(version, client_version)) return;
    std::lock_guard<std::mutex> lock(gui_latest_version_mutex);
    gui_latest_version = version;
    PostMessageW(main, WM_APP_UPDATE_FOUND, 0, 0);
}

void tunnel_watch_thread(HWND main) {
    // true: the end of the name's current frp client is dealt with (announced, or found a stop).
    std::map<std::string, bool> notified;
    pause_for(kWatchPeriod);
    for (;;) {
        const auto seen = look_at_tunnels();
        store_count(seen);
        for (const auto& [name, running] : seen) {
            bool& done = notified[name];
            if (running) {
                done = false;
                continue;
            }
            if (done) continue;
            // A stop removes the entry and a new start replaces the process: wait, then look again.
            pause_for(kEndRecheck);
            done = true;
            if (still_ended(name) && main) {
                show_tray_balloon(L"岚途隧道提醒",
                                  L"隧道 \"" + utf8_to_wide(name) + L"\" 已断开，请检查网络后重新启动。");
            }
        }
        repaint_title_bar();
        pause_for(kWatchPeriod);
    }
}

void start_background_workers(HWND main) {
    std::thread(update_check_thread, main).detach();
    std::thread(tunnel_watch_thread, main).detach();
}

}  // namespace ltu
