/*
 * Gives each test a log inside its temporary folder and reads it back as bare messages. The folder
 * must exist before the log opens, and the log closes first because an open file can block the
 * folder's removal.
 */
#include "updater_test_support.h"

#include "updater/log.h"

void WithUpdaterLog::SetUp() {
    InTempFolder::SetUp();
    ltu::silent_mode = true;
    ASSERT_TRUE(ltu::log_file.open(L"test-update.log"));
}

void WithUpdaterLog::TearDown() {
    ltu::log_file.close();
    InTempFolder::TearDown();
}

std::vector<std::string> WithUpdaterLog::logged() {
    std::string text = read_file("test-update.log");
    std::vector<std::string> lines;
    // Only the length counts, 22 characters.
    const size_t stamp = std::string("[2024-01-02 03:04:05] ").size();
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(pos + stamp, end - pos - stamp));
        pos = end + 2;
    }
    return lines;
}
