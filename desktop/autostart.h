#pragma once
// Starting with Windows: the value "岚途客户端" under the current user's
// Software\Microsoft\Windows\CurrentVersion\Run key. Its presence alone means "start with Windows".
#include <string>

#include "core/base/win32.h"

namespace ltu {

// The value's data: the running program's full path in double quotes, so that a path with blanks
// starts this program and nothing else.
std::wstring autostart_command();
// True when the value exists (whatever it holds).
bool autostart_enabled();
// Sets the value to autostart_command(), or deletes it (a missing value is no error). Returns 0,
// or the Windows error code.
LONG set_autostart(bool enabled);

// Windows starts the Run key's programs in its system folder, while every file of the client
// (config.ini, lib\, logs\, web\) lies relative to the working folder: a client that finds itself
// started in the system or Windows folder moves to its program's own folder. Returns true when
// it moved.
bool enter_program_folder_if_started_by_system();

}  // namespace ltu
