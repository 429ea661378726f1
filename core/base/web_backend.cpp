/*
 * Builds curl command lines for GETs and package downloads, and runs the GETs. https_get passes
 * the line from https_get_command to backend_get, which captures the output; address_get_command
 * and download_command only build lines. Both GET builders and the runner's wait take their limit
 * from backend_time_limit_seconds, so the two agree.
 */
#include "core/base/web_backend.h"

#include <cstdlib>

#include "core/base/child_process.h"
#include "core/base/state.h"
#include "core/base/text.h"

namespace ltu {
namespace {

constexpr int kBackendTimeLimit = 60;

std::string max_time_option() { return " --max-time " + std::to_string(backend_time_limit_seconds()); }

}  // namespace

int backend_time_limit_seconds() {
    static const int limit = [] {
        const std::string text = setting_from_env("LTU_FETCH_TIME_LIMIT", "");
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        // The whole text must be a number: "5" gives 5, while "5s" stops at the s and "61" is out
        // of range, so both give 60.
        if (text.empty() || *end != '\0' || value < 1 || value > kBackendTimeLimit) return kBackendTimeLimit;
        return static_cast<int>(value);
    }();
    return limit;
}

std::string https_get_command(const std::string& path, const QueryParams& params) {
    std::string address = base_url + path;
    for (size_t i = 0; i < params.size(); ++i) {
        address += (i == 0 ? '?' : '&');
        // Only the value is encoded; the name goes in as given, so it must need no encoding.
        address += params[i].first + "=" + url_encode(params[i].second);
    }
    return curl_path + " -s" + max_time_option() + " \"" + address + "\"";
}

std::string https_get(const std::string& path, const QueryParams& params) {
    return backend_get(https_get_command(path, params));
}

std::string address_get_command(const std::string& address) {
    return curl_path + " -s -g" + max_time_option() + " \"" + address + "\"";
}

std::string backend_get(const std::string& command_line) {
    return exec_capture(command_line, static_cast<DWORD>(backend_time_limit_seconds()) * 1000, child_output_limit);
}

std::optional<std::wstring> download_command(const std::string& file_name, const std::string& address) {
    if (!starts_with_https(address) || address.find_first_of("\"\r\n") != std::string::npos) return std::nullopt;
    return command_line_of({curl_path, "-f", "-g", "--speed-limit", "1", "--speed-time", "60", "--max-time",
                            std::to_string(package_download_limit_seconds), "-o", file_name, "--url", address});
}

}  // namespace ltu
