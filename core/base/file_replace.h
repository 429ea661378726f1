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

// What becomes of a `path` that is read-only. Windows moves nothing over a read-only file.
enum class ReadOnlyFile {
    replace,  // the client's own files under lib\: replaced all the same
    refuse,   // config.ini, the user's own settings, which the user may have made read-only on
              // purpose: not replaced, a move failure with ERROR_ACCESS_DENIED, as on Windows
              // (wine would move over it)
};

// Writes `bytes` (exactly, no line-end translation) to a temporary file beside `path`, named
// path + "." + the thread's id + ".tmp", with `attributes` (FILE_ATTRIBUTE_HIDDEN for a hidden
// file), and moves it over `path` (MoveFileExW, replacing, write-through). On a failure the
// temporary file is removed and `path` is left as it was.
std::optional<FileReplaceFailure> replace_file(const std::wstring& path, std::string_view bytes,
                                               DWORD attributes = FILE_ATTRIBUTE_NORMAL,
                                               ReadOnlyFile read_only = ReadOnlyFile::replace);

// Removes the temporary files that replace_file left in `folder` when it was killed: the files
// named NAME.<digits>.tmp for each of `names`. Run at start-up, before anything is written.
void remove_stale_replacements(const std::wstring& folder, std::initializer_list<const wchar_t*> names);

}  // namespace ltu
