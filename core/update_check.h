#pragma once
// The client's update checks: the client program itself, the web console's page files (./web/)
// and EasyTier (lib\). Each asks the service's web backend whether a package should be installed,
// downloads it with curl and hands it to the updater (core/updater_handoff.h).
//
// A mode installs only when it is exactly "update"; any other text (the callers use
// "inspection") only reports. Versions are compared as versions (core/base/version.h).
#include <string>

namespace ltu {

// Checks for a newer client. Notice mode prints the news and returns the service's answer as it
// is; mode "update", or an update that the service marks forced ("forced_update" "true"), installs
// it: update_state goes 0 -> 1 (announced, 5 s pause, download) -> 2 (hand-off), and after a
// successful hand-off the process ends with exit code 0 instead of returning. One client update
// at a time: a call that finds a newer version while another holds update_task_mutex answers
// {"code":-1,"msg":"正在更新中，请稍候"} at once. Otherwise a ResultJson text.
std::string update_client(const std::string& mode);

// Checks for page files newer than `current_version`; with mode "update" downloads and hands over
// update_web.zip (the updater unpacks it into the working folder while the client goes on).
// The service's answer as it is when there is news and the mode only asks; otherwise a ResultJson.
std::string update_web_files(const std::string& current_version, const std::string& mode);

// The web console's start without web\: update_web_files("1.0.0", "update"), and when that started
// the updater, a wait until the updater has ended (at most 60 s), so the page files are in place
// when it returns. What update_web_files returned.
std::string install_missing_web_files();

// Asks the service about the installed EasyTier (version "1.0.0" when none runs); the service's
// "code" "0" means nothing to install. When it offers a package and the mode is "update" or the
// service marks it forced, downloads and hands over update_easytier.zip for lib\ and goes on.
// The service's answer as it is when nothing is installed; otherwise a ResultJson.
std::string update_easytier(const std::string& mode);

// The installed EasyTier's version (three dot-separated numbers from "easytier-core -V"), or the
// empty text when lib\easytier-core.exe does not run or names no version.
std::string easytier_version();

}  // namespace ltu
