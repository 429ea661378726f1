#pragma once
// The tray icon's menu: show the window, start or stop all tunnels, start or stop one tunnel of
// the account, end the program. The tunnel list comes from the service on a thread of its own and
// every start and stop runs on a worker, so the window thread never waits for the service or for
// tunnels_mutex.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/win32.h"

namespace ltu {

// The names of a tunnel-list reply ({"data":[{"Tunnel_name":...},...]}), in order; elements that
// are not objects or have no "Tunnel_name" are passed over. `is_list` is false when the reply is
// not an object with a "data" array; `complete` false when the reading stopped at a bad element
// (a name that is not text), the names before it kept.
struct TunnelNames {
    std::vector<std::string> names;
    bool is_list = false;
    bool complete = false;
};
TunnelNames tunnel_names_of(std::string_view reply);

// The tunnel part of the menu: one item per name (id IDM_TRAY_TUNNEL_BASE + index, text the
// state prefix and the name), then a disabled note when the list failed or was empty.
struct TrayTunnelItem {
    std::string name;
    std::wstring text;
};
struct TrayMenuContent {
    std::vector<TrayTunnelItem> tunnels;
    std::wstring note;  // "(获取隧道列表失败)", "(暂无隧道)" or empty
};
// `status_of` gives the status code of a tunnel's latest start, nothing when it has none.
TrayMenuContent tray_menu_items(std::string_view reply,
                                const std::function<std::optional<int>(const std::string&)>& status_of);

// WM_RBUTTONUP on the icon: fetches the list on a thread, which posts WM_APP_TRAY_MENU_READY with
// the content to the main window. A click while a fetch runs is ignored.
void request_tray_menu(HWND main);
// WM_APP_TRAY_MENU_READY: shows the menu (taking over the posted content) and carries out the
// choice, handing every start and stop to a worker.
void show_tray_menu(HWND main, LPARAM content);

// The workers' bodies: every tunnel of the account started one after the other under
// tunnels_mutex; one tunnel stopped when it has an entry, otherwise started.
void start_all_tunnels_worker();
void toggle_tunnel_worker(std::string name);

}  // namespace ltu
