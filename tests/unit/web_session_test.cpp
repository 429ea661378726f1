/*
 * Tests the console's one login session, which lives in four globals and in the file lib\session.
 * Each test starts with an empty lib folder and cleared globals, since values left by one test
 * would otherwise reach the next. The tests put a state into memory or into the file, call the
 * session functions and compare both places afterwards. The file holds token, uid and expiry on a
 * line each; the time of the last save exists only in memory.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/base/win32.h"
#include "temp_folder.h"
#include "webconsole/web_session.h"

using namespace ltu;

namespace {

// Has the form that loading demands, 64 lowercase hex digits, so a test using it fails for other
// reasons than the form.
const std::string kToken(64, 'a');

class WebSession : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        ASSERT_TRUE(CreateDirectoryW(L"lib", nullptr));
        web_session_token.clear();
        web_session_uid.clear();
        web_session_expires_at = 0;
        web_session_last_saved_at = 0;
    }

    static bool session_file_exists() {
        return GetFileAttributesW(L"lib\\session") != INVALID_FILE_ATTRIBUTES;
    }
    static bool session_file_hidden() {
        DWORD attrs = GetFileAttributesW(L"lib\\session");
        // INVALID_FILE_ATTRIBUTES has all bits set, so without the first comparison a missing file
        // would count as hidden.
        return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_HIDDEN);
    }
    // Changes memory only; the file appears when a function under test saves it.
    static void install(const std::string& token, std::int64_t expires_at, std::int64_t last_saved_at) {
        web_session_token = token;
        web_session_uid = "20001";
        web_session_expires_at = expires_at;
        web_session_last_saved_at = last_saved_at;
    }
};

}  // namespace

TEST_F(WebSession, SaveWritesThreeFieldsToAHiddenFileAndReplacesIt) {
    save_web_session();
    EXPECT_FALSE(session_file_exists()) << "nothing is written without a token";

    install(kToken, -5, 0);
    save_web_session();
    // A negative expiry is written as it is.
    EXPECT_EQ(read_file("lib\\session"), kToken + "\n20001\n-5");
    EXPECT_TRUE(session_file_hidden());

    // The file is hidden now; a save must still replace it.
    web_session_uid.clear();
    web_session_expires_at = 1700000000;
    // Windows refuses to overwrite a hidden file through CREATE_ALWAYS unless the hidden attribute
    // is passed again, so a plain rewrite would leave the old text in place.
    save_web_session();
    // The empty uid keeps its line, so the expiry is still the third field.
    EXPECT_EQ(read_file("lib\\session"), kToken + "\n\n1700000000");
    EXPECT_TRUE(session_file_hidden());
}

TEST_F(WebSession, LoadInstallsAUsableFileAndDeletesAnUnusableOne) {
    // Read once for the whole table; the margins of 100 seconds keep the cases on their side of
    // the expiry while the loop runs.
    const std::int64_t now = session_now();
    struct Case {
        std::string file;
        bool installed;
        std::string uid;
        std::int64_t expires_at;
    };
    // An expiry of 0 or below does not count as passed, and text that is no number reads as 0.
    // With Windows line ends the carriage return stays on the token, which then has 65 characters
    // and is refused.
    const Case cases[] = {
        {kToken + "\n20001\n0", true, "20001", 0},
        {kToken + "\n20001\n" + std::to_string(now + 100), true, "20001", now + 100},
        {kToken + "\n\n-7", true, "", -7},
        {kToken, true, "", 0},                          // missing lines read as empty
        {kToken + "\n20001\nnot a number", true, "20001", 0},
        {kToken + "\n20001\n" + std::to_string(now - 100), false, "", 0},
        {"\n20001\n0", false, "", 0},
        {"", false, "", 0},
        // Only a token of the form the console makes is taken.
        {"a\n20001\n0", false, "", 0},
        {"ab\n20001\n0", false, "", 0},
        {std::string(32, 'a') + "\n20001\n0", false, "", 0},
        {kToken.substr(1) + "\n20001\n0", false, "", 0},
        {kToken + "a\n20001\n0", false, "", 0},
        {kToken + "\r\n20001\r\n0", false, "", 0},
        {std::string(64, 'A') + "\n20001\n0", false, "", 0},
        {std::string(63, 'a') + "g\n20001\n0", false, "", 0},
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde\xff\n20001\n0", false, "", 0},
    };
    for (const Case& c : cases) {
        // A session is in memory before each load, so the refused cases show that loading clears
        // it rather than merely leaving it alone.
        install("previous", 99, 0);
        write_file("lib\\session", c.file);
        load_web_session();
        if (c.installed) {
            EXPECT_EQ(web_session_token, kToken) << c.file;
            // Loading counts as a save, so the next accepted token does not rewrite the file at
            // once.
            EXPECT_GE(web_session_last_saved_at, now) << c.file;
            EXPECT_TRUE(session_file_exists()) << c.file;
        } else {
            EXPECT_EQ(web_session_token, "") << c.file;
            EXPECT_FALSE(session_file_exists()) << c.file;
        }
        EXPECT_EQ(web_session_uid, c.uid) << c.file;
        EXPECT_EQ(web_session_expires_at, c.expires_at) << c.file;
    }

    // No file at all: the session in memory stays as it is.
    DeleteFileW(L"lib\\session");
    // Values that loading would not produce, so any change to them shows.
    install(kToken, 42, 7);
    load_web_session();
    EXPECT_EQ(web_session_token, kToken);
    EXPECT_EQ(web_session_expires_at, 42);
    EXPECT_EQ(web_session_last_saved_at, 7);
}

TEST_F(WebSession, AcceptedTokenSlidesTheExpiryAndRewritesTheFileAtMostHourly) {
    const std::int64_t now = session_now();
    // The expiry of 0 makes any sliding visible, and the save time of now holds back the first
    // write.
    install(kToken, 0, now);

    EXPECT_FALSE(admit_session_token(""));
    EXPECT_FALSE(admit_session_token("wrong"));
    // One character too few and one too many: a comparison of only the common part would let these
    // pass.
    EXPECT_FALSE(admit_session_token(kToken.substr(1)));
    EXPECT_FALSE(admit_session_token(kToken + "a"));
    EXPECT_EQ(web_session_expires_at, 0) << "a refused token changes nothing";

    ASSERT_TRUE(admit_session_token(kToken));
    // At least, not equal, because the clock may move on after now was read.
    EXPECT_GE(web_session_expires_at, now + web_session_lifetime);
    EXPECT_FALSE(session_file_exists()) << "saved less than an hour ago: not written again";

    // Exactly one hour is already enough for a new write.
    web_session_last_saved_at = now - 3600;
    ASSERT_TRUE(admit_session_token(kToken));
    EXPECT_GE(web_session_last_saved_at, now);
    // The file must show the expiry after it was moved, so the save has to come after the sliding.
    EXPECT_EQ(read_file("lib\\session"), kToken + "\n20001\n" + std::to_string(web_session_expires_at));
}

TEST_F(WebSession, DeadSessionIsClearedByTheFirstCheck) {
    // Saving does not look at the expiry, so a session that ended a second ago still reaches the
    // file.
    install(kToken, session_now() - 1, 0);
    save_web_session();
    ASSERT_TRUE(session_file_exists());

    // The token itself matches; the passed expiry alone refuses it, and the same call clears
    // memory and deletes the file.
    EXPECT_FALSE(admit_session_token(kToken));
    EXPECT_EQ(web_session_token, "");
    EXPECT_EQ(web_session_uid, "");
    EXPECT_EQ(web_session_expires_at, 0);
    EXPECT_FALSE(session_file_exists());
    EXPECT_FALSE(admit_session_token(kToken));

    // Without any session nothing passes, not even the empty token.
    EXPECT_FALSE(admit_session_token(""));
}

TEST_F(WebSession, NewSessionHasAFreshTokenAndIsWrittenAtOnce) {
    const std::int64_t now = session_now();
    const std::string first = start_web_session("20001");
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    EXPECT_GE(web_session_expires_at, now + web_session_lifetime);
    // The returned token is the one stored, with no separate save call needed.
    EXPECT_EQ(read_file("lib\\session"), first + "\n20001\n" + std::to_string(web_session_expires_at));
    EXPECT_TRUE(session_file_hidden());

    const std::string second = start_web_session("");
    EXPECT_NE(second, first);
    EXPECT_FALSE(admit_session_token(first)) << "a new session ends the old token at once";
    // The uid is empty here, so admission depends on the token and expiry, not on the uid.
    EXPECT_TRUE(admit_session_token(second));
}
