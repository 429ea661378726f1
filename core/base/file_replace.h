#pragma once
// Files that the client rewrites whole (config.ini, lib\key, lib\session, lib\easytier.toml,
// lib\winpos, lib\zoom) are replaced, never emptied and written in place: a kill at any moment
// leaves the old file or the new one, never none and never half of one.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/win32.h"

namespace ltu {

struct FileReplaceFailure {
    enum class Step { create, write, move } step;  // what failed: the temporary file's creation,
                                                   // its writing, or its move over the file
    DWORD error;                                   // GetLastError of that step
};

// Writes `bytes` (exactly, no line-end translation) to a temporary file beside `path`, named
// path + "." + the thread's id + ".tmp", with `attributes` (FILE_ATTRIBUTE_HIDDEN for a hidden
// file), and moves it over `path` (MoveFileExW, replacing, write-through; a read-only `path` is
// replaced as well). On a failure the temporary file is removed and `path` is left as it was.
std::optional<FileReplaceFailure> replace_file(const std::wstring& path, std::string_view bytes,
                                               DWORD attributes = FILE_ATTRIBUTE_NORMAL);

// Removes the temporary files that replace_file left in `folder` when it was killed: the files
// named NAME.<digits>.tmp for each of `names`. Run at start-up, before anything is written.
void remove_stale_replacements(const std::wstring& folder, std::initializer_list<const wchar_t*> names);

}  // namespace ltu
