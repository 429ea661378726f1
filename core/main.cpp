// 岚途客户端: entry point.
#include "console/console_loop.h"
#include "core/base/process_end.h"
#include "core/link/service_link.h"
#include "core/startup.h"

int main() {
    ltu::startup();
    ltu::console_loop();
    ltu::end_api_link();
    ltu::end_process(0);
}
