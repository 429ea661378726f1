#include "webconsole/web_session.h"

#include <algorithm>
#include <ctime>
#include <random>
#include <sstream>

#include "core/base/file_read.h"
#include "core/base/file_replace.h"
#include "core/base/win32.h"

#include <bcrypt.h>

namespace ltu {
namespace {

const wchar_t* const kSessionFile = L"lib\\session";
constexpr std::int64_t kSaveInterval = 3600;
constexpr size_t session_file_limit = 4096;

std::string hex_of(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

// Compares every byte whatever the first difference, so the time taken tells nothing about
// how much of a guessed token was right.
bool same_token(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::int64_t parse_expiry(const std::string& text) {
    try {
        return std::stoll(text);
    } catch (...) {
        return 0;
    }
}

}  // namespace

std::mutex web_session_mutex;
std::string web_session_token;
std::string web_session_uid;
std::int64_t web_session_expires_at = 0;
std::int64_t web_session_last_saved_at = 0;

std::int64_t session_now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::string generate_session_token() {
    unsigned char bytes[32];
    if (BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        return hex_of(bytes, sizeof(bytes));
    }
    // The system source failed (it does not in practice): a generator seeded from the clock
    // still gives a token of the same form.
    std::mt19937_64 generator(static_cast<std::uint64_t>(session_now()));
    for (size_t i = 0; i < sizeof(bytes); i += 8) {
        std::uint64_t v = generator();
        for (size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<unsigned char>(v >> (56 - 8 * j));
    }
    return hex_of(bytes, sizeof(bytes));
}

void save_web_session() {
    if (web_session_token.empty()) return;
    // Failures are silent: the session in memory stays as it is.
    (void)replace_file(kSessionFile,
                       web_session_token + '\n' + web_session_uid + '\n' + std::to_string(web_session_expires_at),
                       FILE_ATTRIBUTE_HIDDEN);
}

bool is_session_token(std::string_view text) {
    return text.size() == session_token_length &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void load_web_session() {
    std::string token, uid, expiry;
    {
        // The file holds three short lines; more than this is not a session file of ours.
        const std::optional<std::string> text = read_file_head(kSessionFile, session_file_limit);
        if (!text) return;
        std::istringstream lines(*text);
        std::getline(lines, token);
        std::getline(lines, uid);
        std::getline(lines, expiry);
    }
    const std::int64_t expires_at = parse_expiry(expiry);
    std::lock_guard<std::mutex> lock(web_session_mutex);
    const std::int64_t now = session_now();
    // Only a token of the form the console makes is taken: a short or torn one would let a
    // guessed header through the gate.
    if (is_session_token(token) && (expires_at <= 0 || now <= expires_at)) {
        web_session_token = token;
        web_session_uid = uid;
        web_session_expires_at = expires_at;
        web_session_last_saved_at = now;
    } else {
        clear_web_session();
    }
}

void clear_web_session() {
    web_session_token.clear();
    web_session_uid.clear();
    web_session_expires_at = 0;
    DeleteFileW(kSessionFile);
}

std::string start_web_session(const std::string& users_uid) {
    const std::int64_t now = session_now();
    web_session_token = generate_session_token();
    web_session_uid = users_uid;
    web_session_expires_at = now + web_session_lifetime;
    web_session_last_saved_at = now;
    save_web_session();
    return web_session_token;
}

bool admit_session_token(const std::string& presented) {
    std::lock_guard<std::mutex> lock(web_session_mutex);
    if (web_session_token.empty()) return false;
    const std::int64_t now = session_now();
    if (web_session_expires_at > 0 && now > web_session_expires_at) {
        clear_web_session();
        return false;
    }
    if (presented.empty() || !same_token(presented, web_session_token)) return false;
    web_session_expires_at = now + web_session_lifetime;
    if (now - web_session_last_saved_at >= kSaveInterval) {
        web_session_last_saved_at = now;
        save_web_session();
    }
    return true;
}

}  // namespace ltu
