#pragma once
// Start-up of the client: single instance, console, lib\, curl, frp client, version, config.ini,
// title, the service's notice, the service link with its heartbeat, and the login.

namespace ltu {

int startup();
void write_version_file();
void relaunch_as_admin();
void show_startup_notice();

// Flushes the standard streams and ends the process at once (detached threads keep running
// until then, so the C++ static destructors are not run).
[[noreturn]] void end_process(int exit_code);

}  // namespace ltu
