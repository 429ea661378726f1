#pragma once
// Start-up of the client: single instance, console, lib\, curl, frp client, version, config.ini,
// title, the service's notice, the service link with its heartbeat, and the login.

namespace ltu {

int startup();
void write_version_file();
void relaunch_as_admin();
void show_startup_notice();
// Closes the single-instance mutex, so that a client started now is not turned away.
void release_single_instance();

}  // namespace ltu
