/*
 * Passes the request to the shared updater in its "update" mode.
 */
#include "tunnels/easytier_update.h"

#include "core/update_check.h"

namespace ltu {

std::string request_easytier_update() {
    return update_easytier("update");
}

}  // namespace ltu
