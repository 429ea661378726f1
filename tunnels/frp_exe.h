#pragma once

namespace ltu {

// Writes lib\frp.exe from the carried frp client: 0 on success, 1 when the file cannot be created
// (for instance while a tunnel started from it still runs).
int extract_frp_exe();

}  // namespace ltu
