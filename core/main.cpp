// 岚途客户端: entry point.
#include "console/console_loop.h"
#include "core/base/process_end.h"
#include "core/link/service_link.h"
#include "core/startup.h"
#include "desktop/gui_main.h"

int main() {
    ltu::startup();
    ltu::console_loop();
    // In the window's mode the process lives as long as the window, whatever the console did.
    ltu::wait_while_window_runs();
    ltu::end_api_link();
    ltu::end_process(0);
}
