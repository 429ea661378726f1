#include "core/base/web_backend.h"

#include "core/base/child_process.h"
#include "core/base/state.h"
#include "core/base/text.h"

namespace ltu {

std::string https_get_command(const std::string& path, const QueryParams& params) {
    std::string address = base_url + path;
    for (size_t i = 0; i < params.size(); ++i) {
        address += (i == 0 ? '?' : '&');
        address += params[i].first + "=" + url_encode(params[i].second);
    }
    return curl_path + " -s \"" + address + "\"";
}

std::string https_get(const std::string& path, const QueryParams& params) {
    return exec_capture(https_get_command(path, params));
}

std::optional<std::string> download_command(const std::string& file_name, const std::string& address) {
    if (address.find_first_of("\"\r\n") != std::string::npos) return std::nullopt;
    return curl_path + " -f --speed-limit 1 --speed-time 60 -o " + file_name + " \"" + address + "\"";
}

std::string address_get_command(const std::string& address) {
    return curl_path + " -s -g \"" + address + "\"";
}

}  // namespace ltu
