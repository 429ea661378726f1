#pragma once
// Requests to the service's web backend, made by running curl hidden and reading what it prints.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ltu {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// The overall time limit of one GET from the web backend, in whole seconds: curl's own --max-time
// and the wait of the runner that reads it. 60; LTU_FETCH_TIME_LIMIT (whole seconds from 1 to 60,
// read once) can only shorten it, so tests need not wait a minute for a backend that never ends.
int backend_time_limit_seconds();

// curl_path -s --max-time N "base_url + path[?k=v&...]", every value percent-encoded so the address
// stays one argument. Certificates are verified (no option turns that off).
std::string https_get_command(const std::string& path, const QueryParams& params = {});

// Runs the GET above; the empty text when the service gave no usable answer.
std::string https_get(const std::string& path, const QueryParams& params = {});

// curl_path -s -g --max-time N "address": a GET of an address taken as it is, with curl's globbing
// off, so "[...]" and "{...}" in it fetch exactly that one address. The caller has checked the
// address.
std::string address_get_command(const std::string& address);

// Runs a GET command line of this file within the time limit above and the output limit of every
// child read; the empty text for no answer, an HTML page, a time-out or an answer too long.
std::string backend_get(const std::string& command_line);

// A package download may take this long before it is given up (curl's --max-time; the runner
// waits a little longer so that curl ends by itself).
constexpr int package_download_limit_seconds = 1800;

// The command line of a package download: curl_path -f -g --speed-limit 1 --speed-time 60
// --max-time 1800 -o FILE --url ADDRESS, each argument quoted for the C runtime and no command
// interpreter in between, so nothing in the address is expanded or read as an option. -f makes an
// HTTP error status a failed download (exit code 22) rather than an error page saved as the
// package; a transfer that stalls below 1 byte/s for 60 s is given up. Empty when the address
// (from the service's answer) is not an https address or holds a double quote or a line break, so
// that nothing is run.
std::optional<std::wstring> download_command(const std::string& file_name, const std::string& address);

}  // namespace ltu
