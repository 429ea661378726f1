/*
 * Gives tests a temporary folder of their own and some Windows helpers. SetUp creates the folder
 * and makes it the current one, so relative paths in a test land there; TearDown goes back and
 * deletes it. The free functions measure memory, wait for a condition and locate programs beside
 * the test executable.
 */
#include "temp_folder.h"

#include <fstream>
#include <sstream>

#include "core/base/text.h"
#include "core/base/win32.h"

#include <psapi.h>

namespace {

// Deletes depth first, because RemoveDirectoryW works on empty folders. A missing folder simply
// does nothing.
void remove_tree(const std::wstring& folder) {
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            // Following these two entries would make the recursion loop or climb out of the
            // folder.
            if (name == L"." || name == L"..") continue;
            std::wstring path = folder + L"\\" + name;
            // A read-only file could not be deleted otherwise.
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) remove_tree(path);
            else DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &fd));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

}  // namespace

long long committed_bytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    // Returns 0 when the query fails, so a caller cannot tell that from a measurement.
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return 0;
    return static_cast<long long>(counters.PagefileUsage);
}

// Checks every 50 ms and once more at the end: 100 ms means checks at 0, 50 and 100. With 0 there
// is still one check.
bool wait_until(const std::function<bool()>& condition, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (condition()) return true;
        Sleep(50);
    }
    return condition();
}

bool file_released(const wchar_t* path) {
    // Share mode 0 makes the open fail while another handle to the file is open. A missing file
    // gives false too.
    HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

void InTempFolder::SetUp() {
    wchar_t buf[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, buf);
    previous_ = buf;
    GetTempPathW(MAX_PATH, buf);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::wstring name;
    // Names of parameterised tests contain "/", which would otherwise point into a subfolder.
    for (const char* p = info->name(); *p; ++p) name += static_cast<wchar_t>(*p == '/' ? '_' : *p);
    folder_ = std::wstring(buf) + L"ltu-unit-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
    // Clears what an earlier run with the same process ID may have left, or creating the folder
    // would fail.
    remove_tree(folder_);
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(folder_.c_str()));
}

void InTempFolder::TearDown() {
    // Windows does not remove a process's current folder, so this must come before the deletion.
    SetCurrentDirectoryW(previous_.c_str());
    remove_tree(folder_);
}

std::string InTempFolder::read_file(const std::string& path) {
    // Binary mode keeps CR LF as it is in the file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void InTempFolder::write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::wstring program_folder() {
    wchar_t buf[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    std::wstring path(buf, n);
    // Cuts before the last separator, so callers add their own.
    return path.substr(0, path.find_last_of(L"\\/"));
}

std::string quoted_program(const std::string& exe_name) {
    // The quotes keep a path with spaces together as one argument on a command line.
    std::string command = "\"";
    command += ltu::wide_to_utf8(program_folder());
    command += "\\";
    command += exe_name;
    command += "\"";
    return command;
}
