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

// What lib\key holds at one moment, to be put back exactly after a key was tried in its place:
// its bytes (as far as the client ever reads the file), no file, or a file that could not be read
// (which is then left as it is).
struct KeyFileCopy {
    enum class State { absent, held, unreadable } state = State::absent;
    std::string bytes;
};
KeyFileCopy copy_key_file();
void restore_key_file(const KeyFileCopy& copy);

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
