#pragma once
// The one place where the networks ask for a fresh EasyTier package (after a daemon that could not
// be started). Point it at the client's EasyTier update with the mode "update".
#include <string>

namespace ltu {

// Asks the service for the EasyTier package and hands it to the updater; a ResultJson text.
std::string request_easytier_update();

}  // namespace ltu
