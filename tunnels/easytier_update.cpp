#include "tunnels/easytier_update.h"

#include <iostream>

#include "core/base/result_json.h"

namespace ltu {

std::string request_easytier_update() {
    // The EasyTier update is not part of this client yet: say so instead of pretending.
    const std::string reply = result_json(-1, "暂不支持更新 EasyTier");
    std::cout << "暂不支持更新 EasyTier" << std::endl;
    return reply;
}

}  // namespace ltu
