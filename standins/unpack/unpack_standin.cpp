// Stand-in of the unpacking tools that wine lacks (tar, 7-Zip) or only fakes (PowerShell), for
// the updater. One program: the name it runs under (tar.exe, powershell.exe or 7z.exe) says
// which tool it plays. It accepts exactly the command forms the updater uses and nothing else:
//
//   tar -xf "ZIP" -C "FOLDER"          unpacks ZIP into FOLDER, which must exist
//   tar -tf "ZIP"                      lists the entries, one name a line
//   powershell -NoProfile -Command "try { Expand-Archive -LiteralPath 'ZIP' -DestinationPath
//       'FOLDER' -Force -ErrorAction Stop; exit 0 } catch { try { Add-Type -AssemblyName
//       System.IO.Compression.FileSystem; [System.IO.Compression.ZipFile]::ExtractToDirectory(
//       'ZIP', 'FOLDER'); exit 0 } catch { exit 1 } }; "
//                                      (one line; ZIP and FOLDER are PowerShell single-quoted
//                                      strings, a quote inside doubled, and each appears twice)
//   7z x "ZIP" -o"FOLDER" -y           unpacks ZIP into FOLDER, created when missing
//
// The ZIP is really read (stored and deflated entries); an archive with an entry named with ".."
// or an absolute path is refused whole, before anything is written. Existing files are replaced.
//
// Environment:
//   LTU_UNPACK_STANDIN_LOG       file to which every start appends "TOOL<TAB>COMMAND LINE\n" (UTF-8)
//   LTU_UNPACK_STANDIN_FAIL      comma-separated tools that fail at once without touching
//                                anything: tar (unpacking), tar-list, powershell, 7z
//   LTU_UNPACK_STANDIN_DELAY_MS  pause after unpacking, before the exit
//
// Exit codes: 0 success; told to fail or an unusable archive: tar 2 / 1, PowerShell 1, 7-Zip 2;
// a command form it does not know: 64.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "standins/common/standin_util.h"
#include "standins/unpack/zip_archive.h"

namespace {

constexpr int kUnknownForm = 64;

std::wstring tool_name() {
    wchar_t buf[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH * 4);
    std::wstring name(buf, n);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0) name.resize(name.size() - 4);
    for (wchar_t& c : name) c = static_cast<wchar_t>(towlower(c));
    return name;
}

bool told_to_fail(const std::wstring& what) {
    std::wstring list = L"," + standin::env_var(L"LTU_UNPACK_STANDIN_FAIL") + L",";
    return list.find(L"," + what + L",") != std::wstring::npos;
}

void pause_after_unpacking() {
    std::wstring ms = standin::env_var(L"LTU_UNPACK_STANDIN_DELAY_MS");
    if (!ms.empty()) Sleep(wcstoul(ms.c_str(), nullptr, 10));
}

void say(DWORD which, const std::string& text) {
    HANDLE h = GetStdHandle(which);
    DWORD done = 0;
    if (h != nullptr && h != INVALID_HANDLE_VALUE) WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
}

standin::ZipArchive open_archive(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw standin::ZipError("cannot open the archive");
    std::vector<std::uint8_t> bytes;
    std::uint8_t buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) bytes.insert(bytes.end(), buf, buf + got);
    CloseHandle(h);
    return standin::ZipArchive(std::move(bytes));
}

// Unpacks or lists; the archive's own failures give `failure_code`.
int unpack(const std::wstring& zip, const std::wstring& folder, int failure_code) {
    try {
        open_archive(zip).extract_to(folder);
    } catch (const standin::ZipError& e) {
        say(STD_ERROR_HANDLE, std::string("unpack: ") + e.what() + "\n");
        return failure_code;
    }
    pause_after_unpacking();
    return 0;
}

int run_tar(const std::vector<std::wstring>& a) {
    if (a.size() == 5 && a[1] == L"-xf" && a[3] == L"-C") {
        if (told_to_fail(L"tar")) return 2;
        DWORD attrs = GetFileAttributesW(a[4].c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
            say(STD_ERROR_HANDLE, "tar: could not chdir to the folder\n");
            return 2;
        }
        return unpack(a[2], a[4], 1);
    }
    if (a.size() == 3 && a[1] == L"-tf") {
        if (told_to_fail(L"tar-list")) return 2;
        try {
            standin::ZipArchive archive = open_archive(a[2]);
            std::string names;
            for (const standin::ZipEntry& e : archive.entries()) names += standin::to_utf8(e.name) + "\n";
            say(STD_OUTPUT_HANDLE, names);
            return 0;
        } catch (const standin::ZipError& e) {
            say(STD_ERROR_HANDLE, std::string("tar: ") + e.what() + "\n");
            return 1;
        }
    }
    return kUnknownForm;
}

// Reads a PowerShell single-quoted string's body at `pos` (just after its opening quote); leaves
// `pos` on its closing quote. A doubled quote character stands for one.
bool read_quoted(const std::wstring& s, size_t& pos, std::wstring& value) {
    auto is_quote = [](wchar_t c) {
        return c == L'\'' || c == L'\u2018' || c == L'\u2019' || c == L'\u201A' || c == L'\u201B';
    };
    value.clear();
    while (pos < s.size()) {
        if (!is_quote(s[pos])) {
            value += s[pos++];
            continue;
        }
        if (pos + 1 < s.size() && is_quote(s[pos + 1])) {
            value += s[pos];
            pos += 2;
            continue;
        }
        return true;
    }
    return false;
}

bool expect(const std::wstring& s, size_t& pos, const std::wstring& literal) {
    if (s.compare(pos, literal.size(), literal) != 0) return false;
    pos += literal.size();
    return true;
}

int run_powershell(const std::vector<std::wstring>& a) {
    if (a.size() != 4 || a[1] != L"-NoProfile" || a[2] != L"-Command") return kUnknownForm;
    const std::wstring& script = a[3];
    std::wstring zip, folder, zip2, folder2;
    size_t pos = 0;
    bool ok = expect(script, pos, L"try { Expand-Archive -LiteralPath '") && read_quoted(script, pos, zip) &&
              expect(script, pos, L"' -DestinationPath '") && read_quoted(script, pos, folder) &&
              expect(script, pos,
                     L"' -Force -ErrorAction Stop; exit 0 } catch { try { Add-Type -AssemblyName "
                     L"System.IO.Compression.FileSystem; [System.IO.Compression.ZipFile]::ExtractToDirectory('") &&
              read_quoted(script, pos, zip2) && expect(script, pos, L"', '") && read_quoted(script, pos, folder2) &&
              expect(script, pos, L"'); exit 0 } catch { exit 1 } }; ") && pos == script.size() && zip == zip2 &&
              folder == folder2;
    if (!ok) return kUnknownForm;
    if (told_to_fail(L"powershell")) return 1;
    return unpack(zip, folder, 1);
}

int run_7zip(const std::vector<std::wstring>& a) {
    if (a.size() != 5 || a[1] != L"x" || a[3].compare(0, 2, L"-o") != 0 || a[3].size() == 2 || a[4] != L"-y")
        return kUnknownForm;
    if (told_to_fail(L"7z")) return 2;
    return unpack(a[2], a[3].substr(2), 2);
}

}  // namespace

int wmain() {
    const std::wstring tool = tool_name();
    standin::append_to_log(L"LTU_UNPACK_STANDIN_LOG", standin::to_utf8(tool + L"\t" + GetCommandLineW()) + "\n");

    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args(argv, argv + argc);
    LocalFree(argv);

    int code = kUnknownForm;
    if (tool == L"tar") code = run_tar(args);
    else if (tool == L"powershell") code = run_powershell(args);
    else if (tool == L"7z") code = run_7zip(args);
    if (code == kUnknownForm) say(STD_ERROR_HANDLE, "unpack stand-in: command form not accepted\n");
    return code;
}
