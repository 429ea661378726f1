/*
 * Manages the current user's Run value and corrects the working folder of a process that Windows
 * started. Both rest on program_path: quoted, it becomes the value's data; cut at its last slash,
 * it becomes the new working folder. Nothing is cached, so each query or change opens the registry
 * key afresh and closes it again.
 */
#include "desktop/autostart.h"

namespace ltu {
namespace {

const wchar_t* const kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const kValueName = L"岚途客户端";

// The running program's full path, however long.
std::wstring program_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A truncated path returns the full buffer size, so only a smaller count proves that it
        // fits; otherwise the buffer doubles, 260 to 520 and so on.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring current_folder() {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return {};
    // The first call counts the terminating null, the second does not: for C:\ab they give 6 and
    // 5, and the resize drops the spare character.
    std::wstring folder(n, L'\0');
    n = GetCurrentDirectoryW(n, folder.data());
    folder.resize(n);
    return folder;
}

std::wstring without_trailing_slash(std::wstring folder) {
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return folder;
}

bool same_folder(const std::wstring& a, const std::wstring& b) {
    std::wstring x = without_trailing_slash(a), y = without_trailing_slash(b);
    // An empty first path never matches, so a failed folder lookup does not count as the system
    // folder. Case is ignored, as in Windows paths.
    return !x.empty() && CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                                              static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::wstring autostart_command() { return L"\"" + program_path() + L"\""; }

bool autostart_enabled() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    // Only whether it exists counts, so its data is not read (a long path cannot make it "absent").
    LONG result = RegQueryValueExW(key, kValueName, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

LONG set_autostart(bool enabled) {
    HKEY key = nullptr;
    if (!enabled) {
        LONG result = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
        if (result == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;  // no key, so no value either
        if (result != ERROR_SUCCESS) return result;
        result = RegDeleteValueW(key, kValueName);
        RegCloseKey(key);
        return result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : result;
    }
    std::wstring command = autostart_command();
    // A fresh profile may lack the Run key itself.
    LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) return result;
    result = RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return result;
}

bool enter_program_folder_if_started_by_system() {
    wchar_t system[MAX_PATH] = {}, windows[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    GetWindowsDirectoryW(windows, MAX_PATH);
    std::wstring here = current_folder();
    if (!same_folder(here, system) && !same_folder(here, windows)) return false;
    std::wstring path = program_path();
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return false;
    std::wstring folder = path.substr(0, slash);
    // For C:\app.exe the cut leaves "C:", which needs its slash back to name the root.
    if (!folder.empty() && folder.back() == L':') folder += L'\\';  // a program in a drive's root
    // The program itself in the system folder: it already stands in its own folder.
    if (same_folder(folder, here)) return false;
    return SetCurrentDirectoryW(folder.c_str()) != 0;
}

}  // namespace ltu
