// The package checks and the unpacking command lines.
#include <gtest/gtest.h>

#include "updater/package.h"
#include "updater_test_support.h"

namespace {

// Builds a zip end record: 4 signature bytes, 16 zero bytes, the comment length in two bytes with
// the low one first, then the comment. Without a comment that is 22 bytes; a length of 10 is
// stored as 0A 00. The length must not exceed 65535, or the two bytes no longer match the comment.
std::string eocd(size_t comment_length = 0) {
    std::string record("PK\x05\x06", 4);
    record += std::string(16, '\0');
    record += static_cast<char>(comment_length & 0xFF);
    record += static_cast<char>(comment_length >> 8);
    return record + std::string(comment_length, 'c');
}

class ZipChecks : public WithUpdaterLog {
protected:
    void SetUp() override {
        WithUpdaterLog::SetUp();
        // tar_available is a global that outlives the test, so its value is kept here and put back
        // in TearDown.
        saved_tar_ = ltu::tar_available;
        ltu::tar_available = 0;  // validity rests on the signature alone
    }
    void TearDown() override {
        ltu::tar_available = saved_tar_;
        WithUpdaterLog::TearDown();
    }

private:
    int saved_tar_ = -1;
};

}  // namespace

TEST_F(ZipChecks, EndRecordMustLieWithinTheLastBytes) {
    // The record may start between 22 and 65557 bytes before the end, which is 22 plus the longest
    // comment of 65535. The cases sit on both edges: 4 + 17 = 21 bytes is one too few, and 22 +
    // 65536 = 65558 is one too many.
    const struct {
        const char* what;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"21 bytes", eocd().substr(0, 21), false},
        {"empty archive, 22 bytes", eocd(), true},
        {"longest comment", std::string(100, 'x') + eocd(65535), true},
        {"record after data", std::string(5000, 'd') + eocd(10), true},
        {"signature 21 bytes before the end", std::string(10, 'd') + "PK\x05\x06" + std::string(17, '\0'), false},
        {"signature too far back", eocd() + std::string(65536, 'j'), false},
        {"no signature", std::string(4096, 'z'), false},
    };
    for (const auto& c : cases) {
        write_file("p.zip", c.bytes);
        EXPECT_EQ(ltu::zip_has_eocd(L"p.zip"), c.valid) << c.what;
        // With tar switched off, the full check has to agree with the signature search in every
        // case.
        EXPECT_EQ(ltu::zip_looks_valid(L"p.zip"), c.valid) << c.what;
    }
    EXPECT_FALSE(ltu::zip_has_eocd(L"missing.zip"));
}

TEST_F(ZipChecks, ReadyAfterTheSizeHoldsAndTheCheckPasses) {
    write_file("p.zip", std::string(64, 'd') + eocd());
    ULONGLONG start = GetTickCount64();
    EXPECT_TRUE(ltu::wait_package_ready(L"p.zip"));
    // Even a finished package is not accepted at first sight: its size has to hold for a while
    // first, so a quicker return would mean that this wait was skipped.
    EXPECT_GE(GetTickCount64() - start, 800u);
    EXPECT_TRUE(logged().empty());
}

TEST(UpdaterUnpackCommands, ExactFormsWithQuotedPowerShellStrings) {
    EXPECT_EQ(ltu::tar_extract_command(L"C:\\w\\update.zip", L"C:\\t\\ltu_update_1"),
              L"tar -xf \"C:\\w\\update.zip\" -C \"C:\\t\\ltu_update_1\"");
    // 7-Zip expects the folder directly after -o, without a blank; -y answers its questions, so it
    // does not stop to ask.
    EXPECT_EQ(ltu::sevenzip_extract_command(L"C:\\Program Files\\7-Zip\\7z.exe", L"C:\\w\\u.zip", L"C:\\t\\x"),
              L"\"C:\\Program Files\\7-Zip\\7z.exe\" x \"C:\\w\\u.zip\" -o\"C:\\t\\x\" -y");
    // Expand-Archive is tried first, then the .NET class; exit code 1 means that both failed.
    EXPECT_EQ(ltu::powershell_extract_command(L"C:\\Users\\O'Brien\\u.zip", L"C:\\Users\\O\u2019Brien\\t"),
              L"powershell -NoProfile -Command \"try { Expand-Archive -LiteralPath 'C:\\Users\\O''Brien\\u.zip' "
              L"-DestinationPath 'C:\\Users\\O\u2019\u2019Brien\\t' -Force -ErrorAction Stop; exit 0 } catch { try { "
              L"Add-Type -AssemblyName System.IO.Compression.FileSystem; "
              L"[System.IO.Compression.ZipFile]::ExtractToDirectory('C:\\Users\\O''Brien\\u.zip', "
              L"'C:\\Users\\O\u2019\u2019Brien\\t'); exit 0 } catch { exit 1 } }; \"");
    // PowerShell takes typographic single quotes as string delimiters too, so each kind is doubled
    // like the plain one. The $(x) can stay, because nothing is expanded inside single quotes.
    EXPECT_EQ(ltu::powershell_quoted(L"a'b\u2018c\u201Ad\u201Be$(x)"), L"a''b\u2018\u2018c\u201A\u201Ad\u201B\u201Be$(x)");
}
