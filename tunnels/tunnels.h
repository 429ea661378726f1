#pragma once
// The frpc tunnels that the client runs.
#include <mutex>

namespace ltu {

// Taken by every caller of a tunnel start or stop; also guards current_tunnel_name.
extern std::mutex tunnels_mutex;

// Stops every running tunnel; false when none ran. The caller holds tunnels_mutex.
bool stop_all_tunnels();

}  // namespace ltu
