#pragma once
// The file-system and process steps around an unpacked package.
#include <string>

#include "core/base/win32.h"

namespace ltu {

// Waits up to 30 s for the process to end, then ends it (and waits up to 5 s more).
void wait_old_process(DWORD pid);
// True when the file is missing or can be opened exclusively within 30 s (polls every 200 ms).
bool wait_file_unlocked(const std::wstring& path);
// Deletes the folder and everything in it, read-only and hidden files too. A junction or symbolic
// link, inside or at `folder` itself, is removed itself and never descended into; a file at
// `folder` is deleted. Silent.
void remove_tree(const std::wstring& folder);
// MoveFileExW (replace, copy across volumes), three attempts 500 ms apart.
bool move_file_retry(const std::wstring& source, const std::wstring& destination);
// Moves every file below `source` to the same place below `destination`; a failed file does not
// stop the others. True when none failed.
bool move_tree(const std::wstring& source, const std::wstring& destination);
// Starts a program (ShellExecuteExW "open", shown) and waits up to 3 s until it is ready for input.
bool start_program(const std::wstring& path, const std::wstring& parameters);

}  // namespace ltu
