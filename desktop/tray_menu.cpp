/*
 * Builds the tray icon's menu from the account's tunnel list and carries out what is picked. A
 * right click starts a fetch thread, which turns the reply into a TrayMenuContent and posts it to
 * the main window; show_tray_menu takes it over there, tracks the menu and hands starts and stops
 * to detached threads. menu_fetch_running is set from the click until the content arrives, so one
 * fetch runs at a time. The workers hold tunnels_mutex while they start or stop tunnels; status
 * codes are read under tunnel_status_mutex.
 */
#include "desktop/tray_menu.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "core/base/json_limits.h"
#include "core/base/state.h"
#include "core/base/text.h"
#include "core/link/tunnel_actions.h"
#include "desktop/background_workers.h"
#include "desktop/gdi_objects.h"
#include "desktop/window_ids.h"
#include "tunnels/tunnel_process.h"

namespace ltu {
namespace {

constexpr const wchar_t* kListFailed = L"(获取隧道列表失败)";
constexpr const wchar_t* kNoTunnels = L"(暂无隧道)";

struct MenuItem {
    const wchar_t* text;  // null: a separator
    UINT id;
};
constexpr MenuItem kHead[] = {
    {L"显示", IDM_TRAY_SHOW}, {nullptr, 0}, {L"全部启动隧道", IDM_TRAY_START_ALL},
    {L"全部停止隧道", IDM_TRAY_STOP_ALL}, {nullptr, 0},
};
constexpr MenuItem kTail[] = {{nullptr, 0}, {L"退出", IDM_TRAY_EXIT}};

std::atomic<bool> menu_fetch_running{false};

const wchar_t* state_prefix(std::optional<int> code) {
    // An empty optional equals neither number, so a tunnel without a status gets the stopped
    // prefix, as one with another code does.
    if (code == -2) return L"启动中 ";
    if (code == 0) return L"运行中 ";
    return L"已停止 ";
}

std::optional<int> status_code_of(const std::string& name) {
    std::lock_guard<std::mutex> lock(tunnel_status_mutex);
    auto it = tunnel_status.find(name);
    if (it == tunnel_status.end()) return std::nullopt;
    return it->second.code;
}

void append(HMENU menu, const MenuItem& item) {
    if (item.text) AppendMenuW(menu, MF_STRING, item.id, item.text);
    else AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
}

void run_detached(std::function<void()> work) {
    std::thread([work = std::move(work)] {
        // The count follows the work, when the tunnels have changed and the worker has let go of
        // tunnels_mutex.
        work();
        recount_running_tunnels();
    }).detach();
}

void stop_all_worker() {
    std::lock_guard<std::mutex> lock(tunnels_mutex);
    (void)stop_all_tunnels();  // nothing to stop is no failure here
}

void show_main_window(HWND main) {
    ShowWindow(main, SW_SHOW);
    ShowWindow(main, SW_RESTORE);
    SetForegroundWindow(main);
}

}  // namespace

TunnelNames tunnel_names_of(std::string_view reply) {
    TunnelNames result;
    const nlohmann::json value = parse_outside_json(reply);
    if (value.is_discarded() || !value.is_object()) return result;
    auto data = value.find("data");
    if (data == value.end() || !data->is_array()) return result;
    result.is_list = true;
    for (const nlohmann::json& element : *data) {
        if (!element.is_object()) continue;
        auto name = element.find("Tunnel_name");
        if (name == element.end()) continue;
        // Leaves complete false and keeps what was read: the names "a", 5, "b" give just "a".
        if (!name->is_string()) return result;
        result.names.push_back(name->get<std::string>());
    }
    result.complete = true;
    return result;
}

TrayMenuContent tray_menu_items(std::string_view reply,
                                const std::function<std::optional<int>(const std::string&)>& status_of) {
    TrayMenuContent content;
    TunnelNames list = tunnel_names_of(reply);
    for (std::string& name : list.names) {
        // Made before the next statement moves the name away.
        std::wstring text = state_prefix(status_of(name)) + utf8_to_wide(name);
        content.tunnels.push_back({std::move(name), std::move(text)});
    }
    // A list cut short shows both the names it gave and the failure note.
    if (!list.is_list || !list.complete) content.note = kListFailed;
    else if (content.tunnels.empty()) content.note = kNoTunnels;
    return content;
}

void request_tray_menu(HWND main) {
    if (menu_fetch_running.exchange(true)) return;
    std::thread([main] {
        auto content = std::make_unique<TrayMenuContent>(tray_menu_items(api_get_frp_tunnel_list(), status_code_of));
        if (PostMessageW(main, WM_APP_TRAY_MENU_READY, 0, reinterpret_cast<LPARAM>(content.get()))) {
            (void)content.release();  // the window thread owns it now
        } else {
            // No message will come to clear the flag, and left set it would turn away every later
            // right click. The content is freed by its unique_ptr.
            menu_fetch_running = false;
        }
    }).detach();
}

void show_tray_menu(HWND main, LPARAM posted) {
    std::unique_ptr<TrayMenuContent> content(reinterpret_cast<TrayMenuContent*>(posted));
    // Cleared before the early return below, which would otherwise block the menu for good.
    menu_fetch_running = false;
    UniqueMenu menu(CreatePopupMenu());
    if (!menu) return;
    for (const MenuItem& item : kHead) append(menu.get(), item);
    for (size_t i = 0; i < content->tunnels.size(); ++i) {
        AppendMenuW(menu.get(), MF_STRING, IDM_TRAY_TUNNEL_BASE + i, content->tunnels[i].text.c_str());
    }
    if (!content->note.empty()) AppendMenuW(menu.get(), MF_STRING | MF_GRAYED, 0, content->note.c_str());
    for (const MenuItem& item : kTail) append(menu.get(), item);

    POINT at{};
    GetCursorPos(&at);
    // Without the foreground the menu would stay open when the user clicks elsewhere.
    SetForegroundWindow(main);
    const UINT id = static_cast<UINT>(TrackPopupMenu(menu.get(), TPM_RETURNCMD, at.x, at.y, 0, main, nullptr));
    menu.reset();
    switch (id) {
    case 0: return;  // dismissed
    case IDM_TRAY_SHOW: show_main_window(main); return;
    case IDM_TRAY_EXIT: DestroyWindow(main); return;  // WM_DESTROY saves the place first
    case IDM_TRAY_START_ALL: run_detached(start_all_tunnels_worker); return;
    case IDM_TRAY_STOP_ALL: run_detached(stop_all_worker); return;
    default: break;
    }
    // IDM_TRAY_TUNNEL_BASE + 2 picks tunnels[2]. The name is copied into the task because content
    // is freed when this function returns.
    if (id >= IDM_TRAY_TUNNEL_BASE && id - IDM_TRAY_TUNNEL_BASE < content->tunnels.size()) {
        run_detached([name = content->tunnels[id - IDM_TRAY_TUNNEL_BASE].name] { toggle_tunnel_worker(name); });
    }
}

void start_all_tunnels_worker() {
    // Fetched before the lock is taken, so a slow service does not hold up others waiting for
    // tunnels_mutex. A list cut short still has the names before the cut started.
    const TunnelNames list = tunnel_names_of(api_get_frp_tunnel_list());
    if (!list.is_list) return;
    // Held across every start, one after the other; the window does not wait for it.
    std::lock_guard<std::mutex> lock(tunnels_mutex);
    for (const std::string& name : list.names) {
        if (running_tunnels.count(name)) continue;  // an entry, running or ended, is passed over
        current_tunnel_name = name;
        std::string reply;
        start_tunnel(name, reply);  // its result shows in the menu, the title bar and the watch
    }
}

void toggle_tunnel_worker(std::string name) {
    std::lock_guard<std::mutex> lock(tunnels_mutex);
    // Decided here under the lock and not from the menu's text, which can be out of date by the
    // time of the click.
    if (running_tunnels.count(name)) {
        (void)stop_tunnel(name);  // an entry whose process ended is only cleared
        return;
    }
    current_tunnel_name = name;
    std::string reply;
    start_tunnel(name, reply);
}

}  // namespace ltu
