#pragma once
// Checking a package before anything is replaced, and unpacking it with the first of tar,
// PowerShell and 7-Zip that succeeds. The tools run hidden.
#include <string>

namespace ltu {

// -1 until first needed; then 1 when tar.exe lies in the Windows system folder, else 0.
extern int tar_available;

// Runs a command line hidden (no window, nothing inherited) and waits for it: the exit code,
// or -1 when it cannot be started.
int run_hidden(const std::wstring& command_line);

// The ZIP end-of-central-directory signature lies within the file's last 65,557 bytes.
bool zip_has_eocd(const std::wstring& zip_path);
// zip_has_eocd and, where tar is available, a successful tar listing.
bool zip_looks_valid(const std::wstring& zip_path);
// Polls until the package exists, has stopped growing and looks valid (true), or gives up:
// missing or empty for more than 20 polls in a row, five failed validations while its size
// holds, or 60 s in all (false).
bool wait_package_ready(const std::wstring& zip_path);

// Text for a PowerShell single-quoted string: every single-quote character (the ASCII one and
// the four typographic ones PowerShell also accepts) is doubled, so the path cannot end the string.
std::wstring powershell_quoted(const std::wstring& text);

// The listing that checks a package: tar (`program`, a full path) run directly, not through cmd.exe.
std::wstring tar_list_command(const std::wstring& program, const std::wstring& zip_path);
// The three unpacking command lines.
std::wstring tar_extract_command(const std::wstring& zip_path, const std::wstring& folder);
std::wstring powershell_extract_command(const std::wstring& zip_path, const std::wstring& folder);
std::wstring sevenzip_extract_command(const std::wstring& program, const std::wstring& zip_path,
                                      const std::wstring& folder);
// The first of the usual 7-Zip install places that exists; empty when none does.
std::wstring find_7zip();

bool extract_with_tar(const std::wstring& zip_path, const std::wstring& folder);
bool extract_with_powershell(const std::wstring& zip_path, const std::wstring& folder);
bool extract_with_7zip(const std::wstring& zip_path, const std::wstring& folder);
// Creates the folder (last level; it must not exist yet) and unpacks into it with tar, then
// PowerShell, then 7-Zip.
bool extract_zip(const std::wstring& zip_path, const std::wstring& folder);

}  // namespace ltu
