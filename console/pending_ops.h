#pragma once
// Operations that the console's menus call and that the network side of the client provides:
// the personal-node and LAN actions of the service link, the EasyTier daemons and the EasyTier
// update. Declared here with their final signatures; pending_ops.cpp holds placeholders that
// answer "not available" until those operations are part of the build.
#include <string>

namespace ltu {

// The service's ltupro_mode and lan_model actions: the decoded reply, or a ResultJson failure.
std::string api_ltupro_mode(const std::string& mode, const std::string& value, const std::string& value2);
std::string api_lan_model(const std::string& mode, const std::string& value, const std::string& value2);

// Starts the EasyTier daemon of a network; `reply` receives the start's ResultJson.
void start_network(const std::string& name, std::string& reply);
// Stops every running network; true when at least one was stopped.
bool stop_all_networks();

// Installs or updates EasyTier when the service offers a package; a ResultJson text.
std::string update_easytier(const std::string& mode);

}  // namespace ltu
