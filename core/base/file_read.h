#pragma once
// Small files of the client's own (lib\key, lib\session, lib\winpos, lib\zoom) are read only as
// far as such a file can reach: a larger one is not ours, and reading it whole would let any file
// put there take the client's memory.
#include <cstddef>
#include <optional>
#include <string>

namespace ltu {

// The file's first `limit` bytes at most, without line-end translation; nothing when it cannot be
// opened.
std::optional<std::string> read_file_head(const std::wstring& path, std::size_t limit);

}  // namespace ltu
