#pragma once
// config.ini: the user's settings, one key=value entry per line, "#" comments, CR LF line ends.
#include <map>
#include <string>

#include "core/base/win32.h"

namespace ltu {

using IniMap = std::map<std::string, std::string>;

bool file_readable(const std::string& path);
// Creates or truncates config.ini with the 23 default lines.
void write_default_config();
// key -> value of every entry; later entries of a key win. Empty when the file cannot be opened.
IniMap parse_ini_file(const std::string& path);
// The value of a key, or the empty text when the file lacks it.
std::string ini_value(const IniMap& ini, const char* key);
// Loads the ten settings, replacing a missing or outdated file with the defaults. Returns 0.
int load_config();
// Rewrites every "key=" line of config.ini with the setting's current value
// (local_port, agreement or autoupdate_node; other keys are ignored).
void save_config_key(const std::string& key);
// Rewrites every "key=" line of config.ini with `value` (any key; the settings in memory stay).
void save_config_key(const std::string& key, const std::string& value);

// The window's reader: the value of the first line whose key part (the text before the first
// "=", or the whole line without one) equals the key once blanks and tabs around it are removed;
// the value is the text after that "=" (the whole line without one), trimmed the same way.
// The empty text when config.ini cannot be opened or has no such line.
std::string read_config_value(const std::string& key);
// The window's writer: every line whose trimmed key part equals the key becomes key=value, other
// lines stay as they are; without such a line key=value is appended. A missing config.ini becomes
// that one line. Returns 0 when config.ini was written, otherwise the Windows error code (the
// file is then unchanged).
DWORD write_config_value(const std::string& key, const std::string& value);
// write_config_value with the key "ui": the front end the next start chooses.
DWORD set_ui_mode(const std::string& value);

// The address the web console listens on: web_server_ip, or 127.0.0.1 when that is empty
// (a config.ini without the key, or one that could not be written), never every interface.
std::string web_listen_address();

}  // namespace ltu
