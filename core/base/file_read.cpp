/*
 * Allocates the whole limit up front, then cuts the text to gcount, so a shorter file yields just
 * its own bytes.
 */
#include "core/base/file_read.h"

#include <fstream>

namespace ltu {

std::optional<std::string> read_file_head(const std::wstring& path, std::size_t limit) {
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in.is_open()) return std::nullopt;
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace ltu
