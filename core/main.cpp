// 岚途客户端: entry point.
#include <mutex>

#include "console/console_loop.h"
#include "core/startup.h"
#include "core/state.h"

int main() {
    ltu::startup();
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
