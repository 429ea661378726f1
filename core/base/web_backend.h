#pragma once
// Requests to the service's web backend, made by running curl hidden and reading what it prints.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ltu {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// curl_path -s "base_url + path[?k=v&...]", every value percent-encoded so the address stays one
// argument. Certificates are verified (no option turns that off).
std::string https_get_command(const std::string& path, const QueryParams& params = {});

// Runs the GET above; the empty text when the service gave no usable answer.
std::string https_get(const std::string& path, const QueryParams& params = {});

// curl_path -f -o FILE "address" (plus a stall limit): a package download. -f makes an HTTP error
// status a failed download (exit code 22) rather than an error page saved as the package; a
// transfer that stalls below 1 byte/s for 60 s is given up. Empty when the address (from the
// service's answer) holds a double quote or a line break, so that nothing is run.
std::optional<std::string> download_command(const std::string& file_name, const std::string& address);

// curl_path -s -g "address": a GET of an address taken as it is, with curl's globbing off, so
// "[...]" and "{...}" in it fetch exactly that one address. The caller has checked the address.
std::string address_get_command(const std::string& address);

}  // namespace ltu
