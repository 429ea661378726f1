#pragma once
// Handing a downloaded package to the updater: update.exe written from the carried copy, then
// started in the client's working folder with the package's parameter string. The client reads
// nothing back from the updater; only the web console's first start waits for its end.
#include "core/base/unique_handle.h"

namespace ltu {

// The parameter strings of the three packages.
extern const wchar_t* const client_package_parameters;    // update.zip -r "岚途客户端.exe"
extern const wchar_t* const web_package_parameters;       // update_web.zip --silent
extern const wchar_t* const easytier_package_parameters;  // update_easytier.zip lib --silent

// Writes update.exe from the carried updater (see write_payload_file): 0 written, 1 when it
// could not be created. Writers on several threads take turns, so update.exe is never written
// by two at once.
int write_updater();

// Starts update.exe hidden with the parameter string (ShellExecuteExW, verb "open", no folder, so
// it inherits the working folder). True when it started; `process`, when given, then receives the
// updater's process (empty if the shell handed none back).
bool start_updater(const wchar_t* parameters, UniqueHandle* process = nullptr);

// The forced client update: the command shell runs "start update.exe update.zip -r "岚途客户端.exe"",
// so the updater gets a console window of its own. The command reaches the shell as UTF-16, so
// the program's name survives any code page. True when the shell ends with 0.
bool start_updater_in_own_console();

}  // namespace ltu
