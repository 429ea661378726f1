#pragma once
// The login key (lib\key), the login with it, and the profile the service returns.
#include <string>

namespace ltu {

// Replaces lib\key with the key and hides it. A key that is not valid UTF-8 is refused (with the
// message below) and not saved.
void save_key_file(const std::string& key);
// The first line of lib\key into `key`; false when the file cannot be opened (`key` unchanged).
bool load_key_file(std::string& key);
void delete_key_file();

// A key that is not valid UTF-8 cannot be sent to the service. False, after printing the
// refusal, for such a key.
bool check_key_text(const std::string& key);
extern const std::string key_not_utf8_text;

// Fills the profile from a login answer's "data" (false only for an empty text; the caller holds
// temp_key_mutex), or, but for users_id and users_uid, from the node check's key:value answer.
bool store_user_info(const std::string& data);
bool store_ping_user_info(const std::string& answer);

// The login with lib\key: user_temp_key is set from the file, the profile filled on "0", the key
// file deleted on "-2". The decoded answer or a fixed ResultJson. The caller holds temp_key_mutex.
std::string api_temp_login();

}  // namespace ltu
