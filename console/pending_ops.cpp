// Placeholders for the network operations of console/pending_ops.h: each reports that it is not
// available. This file goes away once the real operations are linked in.
#include "console/pending_ops.h"

#include <iostream>

namespace ltu {
namespace {

const std::string not_available = R"({"code":-1,"msg":"暂不可用"})";

std::string report_not_available() {
    std::cout << "\x1b[31m暂不可用\x1b[0m" << std::endl;
    return not_available;
}

}  // namespace

std::string api_ltupro_mode(const std::string&, const std::string&, const std::string&) {
    return report_not_available();
}

std::string api_lan_model(const std::string&, const std::string&, const std::string&) {
    return report_not_available();
}

void start_network(const std::string&, std::string& reply) { reply = report_not_available(); }

bool stop_all_networks() {
    // Nothing can have been started, so there is nothing to stop.
    std::cout << "没有运行的网络" << std::endl;
    return false;
}

std::string update_easytier(const std::string&) { return not_available; }

}  // namespace ltu
