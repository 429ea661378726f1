// The pieces of the problem-version self-update: the version file, version order, the service's
// answer and the curl command lines.
#include <gtest/gtest.h>

#include "updater/self_update.h"
#include "updater_test_support.h"

class VersionFile : public WithUpdaterLog {};

TEST_F(VersionFile, TrimmedWithoutByteOrderMark) {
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
    EXPECT_EQ(ltu::read_version_file(L"."), "");
    EXPECT_EQ(ltu::problem_versions, std::vector<std::string>{"1.5.5"});
}

TEST(UpdaterVersions, ComparedAsFourNumbers) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"1.5.10", "1.5.9", 1}, {"1.6", "1.6.0.0", 0},     {"1..2", "1.0.2", 0},   {"1.5.5-beta", "1.5.5", 0},
        {"1.5.5", "1.5.6", -1}, {"1.2.3.4.9", "1.2.3.4", 0}, {"2", "1.9.9.9", 1},  {"", "0.0.0.0", 0},
        {"v1.6.0", "1.6.0", 0}, {"1.6.0", "", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ltu::compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(UpdaterServiceAnswer, FieldsFromJsonOrPairs) {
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
    std::wstring saved = ltu::updater_base_url;
    ltu::updater_base_url = L"https://svc.example:8443";
    EXPECT_EQ(ltu::version_query_command(L"C:\\App\\lib\\curl.exe"),
              L"\"C:\\App\\lib\\curl.exe\" -s -m 30 \"https://svc.example:8443/service/update/update.php\"");
    EXPECT_EQ(ltu::package_download_command(L"curl", L"C:\\App\\update.zip", L"https://svc.example/p.zip"),
              L"\"curl\" -s -m 900 -o \"C:\\App\\update.zip\" \"https://svc.example/p.zip\"");
    ltu::updater_base_url = saved;
}
