#pragma once
// The web console's one session per process, kept across restarts in the hidden file lib\session:
// the token, the users_uid it was made for, line feed, and its expiry in seconds since 1970 (0: no
// expiry), three fields without a final line feed. Every server in the process shares it.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace ltu {

// Guards the four values below and lib\session. Lock order: after temp_key_mutex.
extern std::mutex web_session_mutex;
extern std::string web_session_token;          // empty: no session; otherwise 64 lowercase hex digits
extern std::string web_session_uid;            // users_uid when the session was made; may be empty
extern std::int64_t web_session_expires_at;    // 0: no expiry
extern std::int64_t web_session_last_saved_at; // when lib\session was last written or loaded

// A session lives for this long after its last accepted request.
constexpr std::int64_t web_session_lifetime = 86400;

// The current time in whole seconds.
std::int64_t session_now();

// 64 lowercase hexadecimal digits from the system's cryptographic random source.
constexpr size_t session_token_length = 64;
std::string generate_session_token();

// The text has the form of a token that generate_session_token makes.
bool is_session_token(std::string_view text);

// Write, load and clear lib\session. save and clear expect the caller to hold web_session_mutex;
// load takes it itself. save replaces the file whole (a kill leaves the old one or the new one);
// load installs a session only when its token has the form is_session_token asks and it has not
// expired, and otherwise clears it. Failures to write, hide or delete the file are silent.
void save_web_session();
void load_web_session();
void clear_web_session();

// Puts a new session in place (expires now + lifetime) and writes lib\session. The caller holds
// web_session_mutex. Returns the token.
std::string start_web_session(const std::string& users_uid);

// The gate's check of a presented token, under web_session_mutex: a session exists, is not dead
// (a dead one is cleared here) and its token equals `presented`. An accepted request slides the
// expiry to now + lifetime and rewrites lib\session when it was last written an hour or more ago.
bool admit_session_token(const std::string& presented);

}  // namespace ltu
