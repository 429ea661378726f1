/*
 * Asks the update service for its current version and, if that is newer than the installed one,
 * downloads the package to zip_path. self_update runs the steps in order: run_capture collects
 * curl's answer, get_field picks out the version and address, both are checked, and only then does
 * run_hidden start the download, whose result must pass zip_looks_valid. A step that fails is
 * logged and ends the attempt with false. Nothing is unpacked or installed here.
 */
#include "updater/self_update.h"

#include <optional>

#include "core/base/child_process.h"
#include "core/base/text.h"
#include "core/base/version.h"
#include "updater/log.h"
#include "updater/package.h"

namespace ltu {

// The service's real address is a build setting shared with the client.
#ifndef LTU_DEFAULT_BASE_URL
#define LTU_DEFAULT_BASE_URL "https://www.lantu.example"
#endif

namespace {

std::wstring base_url_setting() {
    wchar_t buf[2048];
    DWORD n = GetEnvironmentVariableW(L"LTU_UPDATER_BASE_URL", buf, 2048);
    // An unset or empty variable gives 0, and one too long for the buffer gives the size needed;
    // both fall back to the built-in address.
    if (n == 0 || n >= 2048) return utf8_to_wide(LTU_DEFAULT_BASE_URL);
    return std::wstring(buf, n);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

const std::vector<std::string> problem_versions = {"1.5.5"};
// The environment is read once, during static initialisation; later changes to the variable have
// no effect.
std::wstring updater_base_url = base_url_setting();

std::string read_version_file(const std::wstring& folder) {
    UniqueHandle file(CreateFileW((folder + L"\\version").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    // At most 63 bytes are considered. A missing, unreadable or blank file gives an empty string.
    char buf[63];
    DWORD got = 0;
    if (!ReadFile(file.get(), buf, sizeof buf, &got, nullptr)) got = 0;
    file.reset();

    std::string text(buf, got);
    // The UTF-8 byte order mark goes first, because it would keep the trimming from reaching
    // blanks behind it. The mark followed by "1.5.4" and CR LF gives "1.5.4".
    if (text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    size_t begin = 0;
    while (begin < text.size() && is_blank(text[begin])) ++begin;
    size_t end = text.size();
    while (end > begin && is_blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string json_unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char e = text[++i];
        switch (e) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            default: out += e; break;  // \" \/ \\ and every other escaped character
        }
    }
    return out;
}

std::string get_field(std::string_view answer, std::string_view key) {
    if (answer.empty()) return {};
    // An answer starting with a brace is searched as JSON, anything else as key:value pairs joined
    // by '&'. Both {"version": "1.6.1"} and version:1.6.1&x:2 give 1.6.1 for "version". A key that
    // is not found gives an empty string.
    if (answer[0] == '{') {
        std::string quoted(1, '"');
        // Searching with the quotes keeps "version" from matching inside "min_version".
        quoted.append(key).push_back('"');
        size_t at = answer.find(quoted);
        if (at == std::string_view::npos) return {};
        size_t colon = answer.find(':', at + quoted.size());
        if (colon == std::string_view::npos) return {};
        size_t v = colon + 1;
        while (v < answer.size() && (answer[v] == ' ' || answer[v] == '\t')) ++v;
        if (v < answer.size() && answer[v] == '"') {
            size_t close = answer.find('"', v + 1);
            if (close == std::string_view::npos) return {};
            return json_unescape(answer.substr(v + 1, close - v - 1));
        }
        // Numbers and other unquoted values run to the next comma or closing brace, so
        // {"version":2} gives 2.
        size_t end = answer.find_first_of(",}", v);
        return std::string(answer.substr(v, end == std::string_view::npos ? std::string_view::npos : end - v));
    }
    std::string pair = std::string(key) + ":";
    size_t at = answer.find(pair);
    if (at == std::string_view::npos) return {};
    size_t v = at + pair.size();
    // Only '&' ends the value, so the colons in an address are kept.
    size_t end = answer.find('&', v);
    return std::string(answer.substr(v, end == std::string_view::npos ? std::string_view::npos : end - v));
}

bool run_capture(const std::wstring& command_line, std::string& output) {
    UniqueHandle read_end, write_end;
    if (!CreatePipe(read_end.out(), write_end.out(), nullptr, 0)) return false;
    std::optional<ChildProcess> child = spawn_hidden(command_line, write_end.get(), true);
    // The parent must give up its own write end; while it is open, ReadFile would not report the
    // end of the output and the loop below would hang.
    write_end.reset();
    if (!child) return false;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(read_end.get(), buf, sizeof buf, &got, nullptr) && got > 0) output.append(buf, got);
    // The wait comes after the pipe is drained, because a child facing a full pipe blocks in its
    // write and cannot exit. The exit code is not read, so true means only that the child ran.
    WaitForSingleObject(child->process.get(), INFINITE);
    return true;
}

std::wstring version_query_command(const std::wstring& curl) {
    // -s keeps curl from printing progress and errors, and -m 30 ends the query after 30 seconds.
    return L"\"" + curl + L"\" -s -m 30 \"" + updater_base_url + L"/service/update/update.php\"";
}

std::wstring package_download_command(const std::wstring& curl, const std::wstring& zip_path,
                                      const std::wstring& address) {
    // -m 900 allows the download 15 minutes.
    return L"\"" + curl + L"\" -s -m 900 -o \"" + zip_path + L"\" \"" + address + L"\"";
}

bool self_update(const std::wstring& target, const std::string& installed_version, const std::wstring& zip_path) {
    std::wstring curl = target + L"\\lib\\curl.exe";
    // Without a curl in the target's lib folder, the bare name leaves the search to Windows.
    if (GetFileAttributesW(curl.c_str()) == INVALID_FILE_ATTRIBUTES) curl = L"curl";

    std::string answer;
    // run_capture does not report curl's exit code, so an empty answer is what shows a failed
    // query.
    if (!run_capture(version_query_command(curl), answer) || answer.empty()) {
        log_line(L"自更新：获取服务器版本信息失败");
        return false;
    }
    std::string version = get_field(answer, "version");
    std::string address = get_field(answer, "update_address");
    // The address is placed between quotes on curl's command line, where a quote of its own would
    // end the argument early and let the rest be read as further options.
    if (version.empty() || address.empty() || address.find_first_of("\"\r\n") != std::string::npos ||
        !is_valid_utf8(address)) {
        log_line(L"自更新：服务器返回内容不完整");
        return false;
    }
    log_line(L"自更新：服务器版本 " + utf8_to_wide(version) + L"，本地版本 " + utf8_to_wide(installed_version));
    // An equal or older version also returns false, so false means only that there is no package
    // to install, not that something failed.
    if (!is_newer_version(version, installed_version)) {
        log_line(L"自更新：服务器没有更新的版本");
        return false;
    }
    // The package replaces the client's program: it may come only over a verified https connection.
    if (!starts_with_https(address)) {
        log_line(L"自更新：更新包地址不是 https 地址，拒绝下载");
        return false;
    }

    log_line(L"自更新：开始下载更新包");
    int code = run_hidden(package_download_command(curl, zip_path, utf8_to_wide(address)));
    if (code != 0) {
        log_line(L"自更新：下载失败，curl 退出码 " + std::to_wstring(code));
        return false;
    }
    // Without its fail option curl exits with 0 even when the server answers with an error page,
    // so the file itself has to prove to be a ZIP.
    if (!zip_looks_valid(zip_path)) {
        log_line(L"自更新：下载到的更新包不完整");
        return false;
    }
    log_line(L"自更新：更新包已下载完成");
    return true;
}

}  // namespace ltu
