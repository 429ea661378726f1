#pragma once
// Downloading an update package from the address that the service's update check gave.
#include <string>

namespace ltu {

// Downloads `address` into `file_name` in the working folder with curl. True only when curl ends
// with 0 (an HTTP error status is a failure, see download_command) and the saved file begins
// with a ZIP signature, so an error page or any other answer is never handed to the updater. curl
// runs directly, without a command interpreter. An address that is not https or holds a double
// quote or a line break runs nothing and is a failure. A partial file stays where curl left it.
bool download_package(const std::string& file_name, const std::string& address);

// The file begins with "PK\3\4" (a local file entry) or "PK\5\6" (the end record of an archive
// without entries).
bool starts_with_zip_signature(const std::string& file_name);

}  // namespace ltu
