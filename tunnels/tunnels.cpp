/*
 * Defines the tunnel lock and a stop-all that reports no running tunnels.
 */
#include "tunnels/tunnels.h"

#include <iostream>

namespace ltu {

std::mutex tunnels_mutex;

bool stop_all_tunnels() {
    std::cout << "没有运行的隧道" << std::endl;
    return false;
}

}  // namespace ltu
