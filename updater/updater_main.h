#pragma once
// update.exe: installs one package (a ZIP) into a target folder and starts a program again.
#include <string>

#include "core/base/win32.h"

namespace ltu {

// The per-folder mutex, held from its creation until the process ends.
extern HANDLE target_mutex;

// The program: arguments as given to wmain (the program name first); the exit code.
int updater_main(int argc, wchar_t** argv);

// The usage text, one line each, on standard output.
void print_usage();

// After a failure: in problem mode nothing is started (so the problem client does not run its
// own update again); otherwise the program to run, if any, is started as it is.
void on_update_failure(bool problem_mode, const std::wstring& run_path, const std::wstring& run_parameters);

}  // namespace ltu
