/*
 * Fetches a package through a hidden curl run, then judges the saved file by its first four bytes.
 */
#include "core/update_download.h"

#include <optional>

#include "core/base/child_process.h"
#include "core/base/text.h"
#include "core/base/unique_handle.h"
#include "core/base/web_backend.h"

namespace ltu {

bool starts_with_zip_signature(const std::string& file_name) {
    UniqueHandle file(CreateFileW(utf8_to_wide(file_name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    char head[4] = {};
    DWORD got = 0;
    // A file shorter than four bytes reads successfully but with a smaller count, so the count is
    // checked too.
    if (!ReadFile(file.get(), head, sizeof head, &got, nullptr) || got != sizeof head) return false;
    const std::string_view signature(head, sizeof head);
    return signature == std::string_view("PK\x03\x04", 4) || signature == std::string_view("PK\x05\x06", 4);
}

bool download_package(const std::string& file_name, const std::string& address) {
    std::optional<std::wstring> command = download_command(file_name, address);
    if (!command) return false;
    const DWORD limit_ms = (package_download_limit_seconds + 30) * 1000;
    // The order matters: the file is looked at only after exit code 0, so an older valid archive
    // under that name cannot hide a failed download.
    return run_hidden_wait(*command, limit_ms) == 0 && starts_with_zip_signature(file_name);
}

}  // namespace ltu
