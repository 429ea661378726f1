/*
 * Decides when a ZIP is complete enough to use, and unpacks it with external tools.
 * wait_package_ready watches the file size until it settles, then asks zip_looks_valid, which
 * looks for the end record and, where possible, has tar list the contents. extract_zip makes the
 * folder and tries one tool after another until one exits with 0. The tools all run through
 * run_hidden, which blocks until they end; tar_available remembers the single search for tar.
 */
#include "updater/package.h"

#include <algorithm>
#include <vector>

#include "core/base/unique_handle.h"
#include "updater/log.h"

namespace ltu {

int tar_available = -1;

namespace {

// An end record with an empty comment has 22 bytes, and a comment may have up to 65,535: 22 +
// 65,535 = 65,557.
constexpr DWORD kEocdMinimum = 22;
constexpr DWORD kEocdSearchSpan = 65557;  // the record and the longest comment it may carry

// The tar.exe of the Windows system folder; empty when the folder cannot be told.
std::wstring system_tar() {
    wchar_t system[MAX_PATH];
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    // When the buffer is too small, the call returns the size needed instead of a length, so n
    // must stay below MAX_PATH.
    return (n > 0 && n < MAX_PATH) ? std::wstring(system, n) + L"\\tar.exe" : std::wstring();
}

bool determine_tar() {
    if (tar_available == -1) {
        const std::wstring tar = system_tar();
        tar_available = (!tar.empty() && GetFileAttributesW(tar.c_str()) != INVALID_FILE_ATTRIBUTES) ? 1 : 0;
    }
    return tar_available == 1;
}

// Logs the method's first message, runs it, and reports the outcome with its exit code.
bool run_method(const wchar_t* success, const wchar_t* failure, const std::wstring& command) {
    // A tool that cannot be started gives -1 and so counts as a failed method like any other,
    // letting the caller go on to the next one.
    int code = run_hidden(command);
    if (code == 0) {
        log_line(success);
        return true;
    }
    log_line(failure + std::to_wstring(code));
    return false;
}

}  // namespace

int run_hidden(const std::wstring& command_line) {
    // CreateProcessW may write into the command line, so it gets a modifiable, null-terminated
    // copy.
    std::vector<wchar_t> command(command_line.begin(), command_line.end());
    command.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    // With no application name given, Windows takes the program from the first token of the
    // command line and searches for it when it has no path, as with "tar" and "powershell".
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &si, &pi)) {
        log_line(L"无法启动进程，错误代码: " + std::to_wstring(GetLastError()));
        return -1;
    }
    UniqueHandle process(pi.hProcess);
    UniqueHandle thread(pi.hThread);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    return static_cast<int>(code);
}

bool zip_has_eocd(const std::wstring& zip_path) {
    // Sharing only reading makes the open fail while another process holds the file open for
    // writing, so a package still being written does not pass.
    UniqueHandle file(CreateFileW(zip_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < kEocdMinimum) return false;

    // A 1,000-byte file is read whole; for one of 1,000,000 bytes reading starts at 934,443.
    DWORD span = static_cast<DWORD>(std::min<LONGLONG>(size.QuadPart, kEocdSearchSpan));
    LARGE_INTEGER start{};
    start.QuadPart = size.QuadPart - span;
    if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) return false;
    std::vector<unsigned char> tail(span);
    DWORD got = 0;
    // ReadFile may deliver less than asked. If the file ends early, the loop stops and the search
    // uses what was read.
    while (got < span) {
        DWORD n = 0;
        if (!ReadFile(file.get(), tail.data() + got, span - got, &n, nullptr) || n == 0) break;
        got += n;
    }
    if (got < kEocdMinimum) return false;
    // Searches backwards from the last place where a whole record fits, so tail[i + 3] stays in
    // range. Testing before decrementing keeps the unsigned index from wrapping: with got = 22, i
    // starts at 1 and the body runs once, with i = 0.
    for (DWORD i = got - kEocdMinimum + 1; i-- > 0;) {
        if (tail[i] == 0x50 && tail[i + 1] == 0x4B && tail[i + 2] == 0x05 && tail[i + 3] == 0x06) return true;
    }
    return false;
}

bool zip_looks_valid(const std::wstring& zip_path) {
    if (!zip_has_eocd(zip_path)) return false;
    // Without tar the end record alone decides.
    if (!determine_tar()) return true;
    // tar itself, never through cmd.exe, which expands %NAME% even inside the quotes of the path.
    return run_hidden(tar_list_command(system_tar(), zip_path)) == 0;
}

bool wait_package_ready(const std::wstring& zip_path) {
    const ULONGLONG start = GetTickCount64();
    int misses = 0;
    int failed_validations = 0;
    bool have_size = false;
    ULONGLONG last_size = 0;
    bool stable = false;
    ULONGLONG stable_since = 0;
    for (;;) {
        // The limit is tested between rounds, so a tar listing already under way is finished
        // first.
        if (GetTickCount64() - start >= 60000) return false;

        WIN32_FILE_ATTRIBUTE_DATA data{};
        bool exists = GetFileAttributesExW(zip_path.c_str(), GetFileExInfoStandard, &data) != FALSE;
        ULONGLONG size = exists ? (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow : 0;
        if (!exists || size == 0) {
            // The 21st miss in a row gives up, after 20 pauses of 300 ms, or about 6 s.
            if (++misses > 20) {
                log_line(exists ? L"更新包长时间为空，判定为下载失败" : L"更新包长时间不存在，判定为下载失败");
                return false;
            }
            Sleep(300);
            continue;
        }
        misses = 0;

        // A first or changed size restarts the quiet period and forgets failed validations, since
        // those concerned a file that was still growing.
        if (!have_size || size != last_size) {
            have_size = true;
            last_size = size;
            stable = false;
            failed_validations = 0;
            Sleep(300);
            continue;
        }
        ULONGLONG now = GetTickCount64();
        if (!stable) {
            stable = true;
            stable_since = now;
        }
        // With 300 ms pauses the 800 ms are reached on the third poll after the first unchanged
        // one, at about 900 ms.
        if (now - stable_since < 800) {
            Sleep(300);
            continue;
        }
        if (zip_looks_valid(zip_path)) return true;
        // The quiet period is not restarted after a failure, so a file of the same size is
        // validated again after each 1 s pause, until the fifth failure.
        if (++failed_validations >= 5) {
            log_line(L"更新包已停止写入但无法解析，判定为损坏");
            return false;
        }
        Sleep(1000);
    }
}

std::wstring powershell_quoted(const std::wstring& text) {
    std::wstring quoted;
    for (wchar_t c : text) {
        quoted += c;
        // The character has already been added once; adding it again doubles it, so C:\O'Neil
        // becomes C:\O''Neil.
        if (c == L'\'' || c == L'\u2018' || c == L'\u2019' || c == L'\u201A' || c == L'\u201B') quoted += c;
    }
    return quoted;
}

std::wstring tar_list_command(const std::wstring& program, const std::wstring& zip_path) {
    return L"\"" + program + L"\" -tf \"" + zip_path + L"\"";
}

std::wstring tar_extract_command(const std::wstring& zip_path, const std::wstring& folder) {
    // tar changes into the -C folder before unpacking, so the folder must already exist;
    // extract_zip creates it.
    return L"tar -xf \"" + zip_path + L"\" -C \"" + folder + L"\"";
}

std::wstring powershell_extract_command(const std::wstring& zip_path, const std::wstring& folder) {
    const std::wstring zip = powershell_quoted(zip_path);
    const std::wstring dest = powershell_quoted(folder);
    // One PowerShell run makes two attempts: Expand-Archive, then .NET's ZipFile if that throws.
    // -ErrorAction Stop turns ordinary errors into exceptions that reach the catch, and
    // -LiteralPath keeps brackets in the path from acting as wildcards. The exit code is 0 if
    // either attempt works and 1 if both fail.
    return L"powershell -NoProfile -Command \"try { Expand-Archive -LiteralPath '" + zip + L"' -DestinationPath '" +
           dest +
           L"' -Force -ErrorAction Stop; exit 0 } catch { try { Add-Type -AssemblyName "
           L"System.IO.Compression.FileSystem; [System.IO.Compression.ZipFile]::ExtractToDirectory('" +
           zip + L"', '" + dest + L"'); exit 0 } catch { exit 1 } }; \"";
}

std::wstring sevenzip_extract_command(const std::wstring& program, const std::wstring& zip_path,
                                      const std::wstring& folder) {
    // 7-Zip wants the folder attached to -o without a blank. -y answers its questions, which
    // nobody could see in a hidden window.
    return L"\"" + program + L"\" x \"" + zip_path + L"\" -o\"" + folder + L"\" -y";
}

std::wstring find_7zip() {
    for (const wchar_t* place : {L"%ProgramFiles%\\7-Zip\\7z.exe", L"%ProgramFiles(x86)%\\7-Zip\\7z.exe",
                                 L"C:\\Program Files\\7-Zip\\7z.exe", L"C:\\Program Files (x86)\\7-Zip\\7z.exe"}) {
        wchar_t expanded[260];
        DWORD n = ExpandEnvironmentStringsW(place, expanded, 260);
        // The count includes the terminating null, so 260 still fits and more means the buffer was
        // too small. An undefined variable stays in the text as %NAME%; that path is then normally
        // not found and the next place is tried.
        if (n == 0 || n > 260) continue;
        if (GetFileAttributesW(expanded) != INVALID_FILE_ATTRIBUTES) return expanded;
    }
    return {};
}

bool extract_with_tar(const std::wstring& zip_path, const std::wstring& folder) {
    log_line(L"尝试方法1: 使用tar命令解压...");
    return run_method(L"tar解压成功", L"tar解压失败，退出代码: ", tar_extract_command(zip_path, folder));
}

bool extract_with_powershell(const std::wstring& zip_path, const std::wstring& folder) {
    log_line(L"尝试方法2: 使用PowerShell解压...");
    return run_method(L"PowerShell解压成功", L"PowerShell解压失败，退出代码: ",
                      powershell_extract_command(zip_path, folder));
}

bool extract_with_7zip(const std::wstring& zip_path, const std::wstring& folder) {
    log_line(L"尝试方法3: 使用7-Zip解压...");
    std::wstring program = find_7zip();
    if (program.empty()) {
        log_line(L"未找到7-Zip，跳过此方法");
        return false;
    }
    return run_method(L"7-Zip解压成功", L"7-Zip解压失败，退出代码: ",
                      sevenzip_extract_command(program, zip_path, folder));
}

bool extract_zip(const std::wstring& zip_path, const std::wstring& folder) {
    log_line(L"开始解压操作...");
    log_line(L"源文件: " + zip_path);
    log_line(L"目标目录: " + folder);
    // Only a folder made here and now: whatever is still at the path (a junction planted there that
    // could not be removed, say) would take the files wherever it leads.
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
        log_line(L"无法创建目标目录: " + folder);
        return false;
    }
    // From here on, a false result leaves the new folder in place for the caller to deal with.
    DWORD attrs = GetFileAttributesW(zip_path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        log_line(L"ZIP文件不存在: " + zip_path);
        return false;
    }
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
        log_line(L"指定的路径是一个目录，而不是ZIP文件: " + zip_path);
        return false;
    }
    // Stops at the first success. A later tool unpacks over whatever a failed one left in the
    // folder, which is why Expand-Archive gets -Force and 7-Zip gets -y.
    return extract_with_tar(zip_path, folder) || extract_with_powershell(zip_path, folder) ||
           extract_with_7zip(zip_path, folder);
}

}  // namespace ltu
