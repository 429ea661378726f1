#pragma once
// Fetching the client package from the service when the installed client is a problem version.
#include <string>
#include <string_view>
#include <vector>

namespace ltu {

// Client versions whose update the updater completes by itself (compared byte for byte).
extern const std::vector<std::string> problem_versions;

// The web backend's base URL, without a closing slash. Compiled-in default; the environment
// variable LTU_UPDATER_BASE_URL overrides it when set and not empty.
extern std::wstring updater_base_url;

// The file "version" in the folder: at most its first 63 bytes, a UTF-8 byte order mark and
// surrounding blanks, tabs and line ends removed; empty when missing.
std::string read_version_file(const std::wstring& folder);
// Resolves \" \/ \\ \b \f \n \r \t; any other escaped character stands for itself.
std::string json_unescape(std::string_view text);
// A field of the service's answer: a JSON object ("{...}") or key:value pairs joined by "&".
std::string get_field(std::string_view answer, std::string_view key);
// Runs a command line hidden and appends everything it writes to standard output and standard
// error; true when it started (its exit code is not looked at).
bool run_capture(const std::wstring& command_line, std::string& output);

// The two curl command lines of the self-update.
std::wstring version_query_command(const std::wstring& curl);
std::wstring package_download_command(const std::wstring& curl, const std::wstring& zip_path,
                                      const std::wstring& address);

// Asks the service for the latest client and, when it is newer than `installed_version`,
// downloads its package from an https address to `zip_path`. True when a valid package now lies
// there.
bool self_update(const std::wstring& target, const std::string& installed_version, const std::wstring& zip_path);

}  // namespace ltu
