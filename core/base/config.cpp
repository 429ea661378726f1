#include "core/base/config.h"

#include <fstream>
#include <iostream>
#include <vector>

#include "core/base/file_replace.h"
#include "core/base/state.h"
#include "core/base/text.h"
#include "core/base/unique_handle.h"

namespace ltu {
namespace {

const char* const kConfigFile = "config.ini";

const char* const kDefaultConfig[] = {
    "# 程序配置文件，请勿删除",
    "#web模式IP",
    "web_server_ip=127.0.0.1",
    "#图形化模式",
    "ui=gui",
    "#节点IP",
    "server_ip=",
    "#节点端口",
    "server_port=",
    "#节点密钥",
    "server_pass=",
    "#本地IP",
    "local_ip=",
    "#本地端口",
    "local_port=25565",
    "#协议",
    "agreement=tcp",
    "#离线模式",
    "offline=false",
    "#自动更新节点",
    "autoupdate_node=false",
    "#配置文件版本信息",
    "version=1.1.3",
};

// Writes the lines, each followed by CR LF, in place of config.ini (replace_file: a reader never
// sees half a file and a failed write leaves the old one; a read-only config.ini is not written).
// Every writer of config.ini goes through here. Returns 0, or the Windows error code.
DWORD replace_config_file(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    const std::optional<FileReplaceFailure> failure =
        replace_file(L"config.ini", text, FILE_ATTRIBUTE_NORMAL, ReadOnlyFile::refuse);
    return failure ? failure->error : 0;
}

// Appends config.ini's lines in order, read in text mode; false when it cannot be opened.
bool read_config_lines(std::vector<std::string>& lines) {
    std::ifstream in(kConfigFile);
    if (!in.is_open()) return false;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return true;
}

// Why config.ini cannot be opened for reading: ERROR_FILE_NOT_FOUND when it does not exist.
DWORD unreadable_config_error() {
    UniqueHandle file(CreateFileW(L"config.ini", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file ? ERROR_READ_FAULT : GetLastError();
}

// The window's view of a line: the key part is the text before the first "=", or the whole line.
std::string line_key(const std::string& line) { return trim_blanks(line.substr(0, line.find('='))); }

void apply_settings(const IniMap& ini) {
    std::lock_guard<std::mutex> lock(settings_mutex);
    web_server_ip = ini_value(ini, "web_server_ip");
    server_ip = ini_value(ini, "server_ip");
    server_port = ini_value(ini, "server_port");
    server_pass = ini_value(ini, "server_pass");
    local_ip = ini_value(ini, "local_ip");
    local_port = ini_value(ini, "local_port");
    agreement = ini_value(ini, "agreement");
    offline = ini_value(ini, "offline");
    autoupdate_node = ini_value(ini, "autoupdate_node");
    ui = ini_value(ini, "ui");
}

}  // namespace

std::string ini_value(const IniMap& ini, const char* key) {
    auto it = ini.find(key);
    return it == ini.end() ? std::string() : it->second;
}

bool file_readable(const std::string& path) {
    std::ifstream in(path);
    return in.is_open();
}

void write_default_config() {
    std::cout << "正在创建配置文件" << std::endl;
    if (replace_config_file(std::vector<std::string>(std::begin(kDefaultConfig), std::end(kDefaultConfig))) != 0) {
        std::cerr << "无法创建文件: " << kConfigFile << std::endl;
        return;
    }
    std::cout << "配置文件创建成功！" << std::endl;
}

IniMap parse_ini_file(const std::string& path) {
    IniMap ini;
    std::ifstream in(path);
    if (!in.is_open()) {
        std::cerr << "打开文件失败: " << path << std::endl;
        return ini;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        ini[trim_blanks(line.substr(0, eq))] = trim_blanks(line.substr(eq + 1));
    }
    return ini;
}

int load_config() {
    if (file_readable(kConfigFile)) {
        IniMap ini = parse_ini_file(kConfigFile);
        apply_settings(ini);
        std::string version = ini_value(ini, "version");
        if (!version.empty() && version == config_version) return 0;
    }
    // Missing or outdated: the defaults replace the file and every setting.
    write_default_config();
    apply_settings(parse_ini_file(kConfigFile));
    return 0;
}

void save_config_key(const std::string& key) {
    if (key == "local_port") save_config_key(key, setting(local_port));
    else if (key == "agreement") save_config_key(key, setting(agreement));
    else if (key == "autoupdate_node") save_config_key(key, setting(autoupdate_node));
}

void save_config_key(const std::string& key, const std::string& value) {
    std::vector<std::string> lines;
    if (!read_config_lines(lines)) {
        std::cerr << "无法打开文件进行读取: " << kConfigFile << std::endl;
        return;
    }
    const std::string prefix = key + "=";
    for (std::string& line : lines) {
        if (line.compare(0, prefix.size(), prefix) == 0) line = prefix + value;
    }
    if (replace_config_file(lines) != 0) {
        std::cerr << "无法打开文件进行写入: " << kConfigFile << std::endl;
    }
}

std::string read_config_value(const std::string& key) {
    std::vector<std::string> lines;
    read_config_lines(lines);
    for (const std::string& line : lines) {
        if (line_key(line) != key) continue;
        size_t eq = line.find('=');
        return trim_blanks(eq == std::string::npos ? line : line.substr(eq + 1));
    }
    return {};
}

DWORD write_config_value(const std::string& key, const std::string& value) {
    std::vector<std::string> lines;
    if (!read_config_lines(lines)) {
        // Only a missing file starts empty: one that exists but cannot be read is left alone
        // rather than replaced by a single line.
        DWORD error = unreadable_config_error();
        if (error != ERROR_FILE_NOT_FOUND) return error;
    }
    bool replaced = false;
    for (std::string& line : lines) {
        if (line_key(line) != key) continue;
        line = key + "=" + value;
        replaced = true;
    }
    if (!replaced) lines.push_back(key + "=" + value);
    return replace_config_file(lines);
}

DWORD set_ui_mode(const std::string& value) { return write_config_value("ui", value); }

std::string web_listen_address() {
    std::string address = setting(web_server_ip);
    return address.empty() ? std::string("127.0.0.1") : address;
}

}  // namespace ltu
