#pragma once
// lib\frpc.toml, the configuration the frp client reads at start; rewritten before every start.
#include <string>

namespace ltu {

// Writes the service's configuration of the tunnel. Returns the service's reply, or
// {"code":-1,"msg":...} when the reply carried no configuration (nothing is written then).
std::string write_online_frpc_config(const std::string& tunnel_name);

// Writes the offline configuration from config.ini and the signed-in user: 0 when written,
// 1 when config.ini cannot be read (the default one is then written) or the file cannot be created.
int write_offline_frpc_config();

}  // namespace ltu
