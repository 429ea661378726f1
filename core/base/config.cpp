#include "core/base/config.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "core/base/state.h"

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

std::string trim_blanks(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

void apply_settings(const IniMap& ini) {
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
    std::ofstream out(kConfigFile, std::ios::out | std::ios::trunc);
    if (!out.is_open()) {
        std::cerr << "无法创建文件: " << kConfigFile << std::endl;
        return;
    }
    for (const char* line : kDefaultConfig) out << line << '\n';
    out.close();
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
    if (key == "local_port") save_config_key(key, local_port);
    else if (key == "agreement") save_config_key(key, agreement);
    else if (key == "autoupdate_node") save_config_key(key, autoupdate_node);
}

void save_config_key(const std::string& key, const std::string& value) {
    std::ifstream in(kConfigFile);
    if (!in.is_open()) {
        std::cerr << "无法打开文件进行读取: " << kConfigFile << std::endl;
        return;
    }
    const std::string prefix = key + "=";
    std::ostringstream text;
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) line = prefix + value;
        text << line << '\n';
    }
    in.close();

    std::ofstream out(kConfigFile, std::ios::out | std::ios::trunc);
    if (!out.is_open()) {
        std::cerr << "无法打开文件进行写入: " << kConfigFile << std::endl;
        return;
    }
    out << text.str();
}

std::string web_listen_address() {
    return web_server_ip.empty() ? std::string("127.0.0.1") : web_server_ip;
}

}  // namespace ltu
