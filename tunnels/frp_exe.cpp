/*
 * Writes the carried client image to disk and returns the writer's result.
 */
#include "tunnels/frp_exe.h"

#include "payloads/payloads.h"

namespace ltu {

int extract_frp_exe() { return write_payload_file("lib\\frp.exe", frp_exe_image()); }

}  // namespace ltu
