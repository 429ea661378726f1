#pragma once
// The personal-node and LAN network actions of the service: ltupro_mode orders a node of the
// user's own, lan_model creates, joins or deletes an EasyTier network and hands out its
// configuration, which is kept in lib\easytier.toml for the network's daemon.
#include <optional>
#include <string>

namespace ltu {

// Mode "Create_a_node" with the region id and the hours; waits up to 180 s for the deployment.
std::string api_ltupro_mode(const std::string& mode, const std::string& value, const std::string& value2);

// Modes "Create_a_network", "Join_the_network" (name or node address, password) and
// "Delete_network" (name, users_id). On the service's code "0" easytier_config_text and
// lib\easytier.toml hold the reply's "config"; when the file cannot be replaced whole the answer
// is {"code":-1,"msg":REASON} instead, so nobody starts a daemon on an older network's file.
std::string api_lan_model(const std::string& mode, const std::string& value, const std::string& value2);

// Replaces lib\easytier.toml whole with the text (line feeds stored as CR LF, hidden): a kill or a
// failure leaves the old file. The reason when the new one could not be created, fully written or
// moved over the old one; the reason is also printed on standard error.
std::optional<std::string> write_easytier_config(const std::string& text);

}  // namespace ltu
