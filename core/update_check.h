#pragma once
// Updates of the client from the service.
#include <string>

namespace ltu {

// Checks for a newer client and, with the mode "update" (or a forced update), installs it; a
// started install ends the process. A ResultJson text otherwise.
std::string update_client(const std::string& mode);

}  // namespace ltu
