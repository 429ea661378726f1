// The pieces of the problem-version self-update: the version file, the service's answer and the
// curl command lines (version order is the client's own, tested with it).
#include <gtest/gtest.h>

#include "updater/self_update.h"
#include "updater_test_support.h"

class VersionFile : public WithUpdaterLog {};

TEST_F(VersionFile, TrimmedWithoutByteOrderMark) {
    // The byte order mark goes only when all three bytes are there; two of them stay as text.
    // Longer content is cut to 63 characters. The first literal is split in two because the digits
    // of the version would otherwise be read as part of the hex escape.
    const struct {
        std::string content;
        std::string version;
    } cases[] = {
        {"\xEF\xBB\xBF" "1.5.5\r\n", "1.5.5"},
        {"1.5.5 ", "1.5.5"},
        {" \t1.5.6\n", "1.5.6"},
        {" \r\n\t", ""},
        {"\xEF\xBB", "\xEF\xBB"},
        {std::string(70, '9'), std::string(63, '9')},
    };
    for (const auto& c : cases) {
        write_file("version", c.content);
        EXPECT_EQ(ltu::read_version_file(L"."), c.version) << c.content;
    }
    DeleteFileW(L"version");
    // A missing file reads like a blank one.
    EXPECT_EQ(ltu::read_version_file(L"."), "");
    EXPECT_EQ(ltu::problem_versions, std::vector<std::string>{"1.5.5"});
}

TEST(UpdaterServiceAnswer, FieldsFromJsonOrPairs) {
    // A quoted value ends at its closing quote, and without one the result is empty. An unquoted
    // value runs up to a comma, an ampersand, a closing brace or the end, and keeps its blanks, as
    // "null " shows.
    const struct {
        const char* answer;
        const char* key;
        const char* value;
    } cases[] = {
        {R"({"version": "1.6.0","update_address":"pkg\/a.zip"})", "version", "1.6.0"},
        {R"({"version": "1.6.0","update_address":"pkg\/a.zip"})", "update_address", "pkg/a.zip"},
        {"version:1.6.0&update_address:x", "version", "1.6.0"},
        {"version:1.6.0&update_address:x", "update_address", "x"},
        {R"({"version":1.6})", "version", "1.6"},
        {R"({"version":null ,"x":1})", "version", "null "},
        {R"({"version":"1.6})", "version", ""},
        {R"({"version"})", "version", ""},
        {R"({"update_log":"a\"b","version":"2"})", "update_log", "a\\"},
        {R"({"code":0})", "update_address", ""},
        {"", "version", ""},
        {"update_address:", "update_address", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ltu::get_field(c.answer, c.key), c.value) << c.answer << " / " << c.key;

    EXPECT_EQ(ltu::json_unescape(R"(a\"b\/c\\d\n\t\r\b\f\u4e2d\)"), "a\"b/c\\d\n\t\r\b\fu4e2d\\");
}

TEST(UpdaterServiceAnswer, CurlCommandLines) {
    // The address is a global shared with other tests, so it is put back at the end.
    std::wstring saved = ltu::updater_base_url;
    ltu::updater_base_url = L"https://svc.example:8443";
    EXPECT_EQ(ltu::version_query_command(L"C:\\App\\lib\\curl.exe"),
              L"\"C:\\App\\lib\\curl.exe\" -s -m 30 \"https://svc.example:8443/service/update/update.php\"");
    // The package address is used as given, without the base address, and the download may take
    // 900 seconds where the query gets 30.
    EXPECT_EQ(ltu::package_download_command(L"curl", L"C:\\App\\update.zip", L"https://svc.example/p.zip"),
              L"\"curl\" -s -m 900 -o \"C:\\App\\update.zip\" \"https://svc.example/p.zip\"");
    ltu::updater_base_url = saved;
}
