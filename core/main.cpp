// 岚途客户端: entry point.
#include <mutex>

#include "console/console_loop.h"
#include "core/startup.h"
#include "core/state.h"
#include "webconsole/web_ui.h"

int main() {
    ltu::startup();
    // Stand-in for the end of login_flow, which will run the web console whenever ui is not
    // "cmd"; "gui" opens no browser (the window thread clears the flag once it exists).
    if (ltu::ui == "gui") ltu::open_browser_on_start = false;
    if (ltu::ui != "cmd") ltu::ltu_web_ui();
    ltu::console_loop();
    {
        std::lock_guard<std::mutex> lock(ltu::api_socket_mutex);
        if (ltu::api_socket != INVALID_SOCKET) {
            closesocket(ltu::api_socket);
            ltu::api_socket = INVALID_SOCKET;
            WSACleanup();
        }
    }
    ltu::end_process(0);
}
