// The one writer of the files that the client rewrites whole, and the start-up removal of what a
// killed write left.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/file_replace.h"
#include "core/base/unique_handle.h"
#include "core/base/win32.h"
#include "temp_folder.h"

using namespace ltu;

namespace {

class FileReplace : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        ASSERT_TRUE(CreateDirectoryW(L"lib", nullptr));
    }

    // Every file name in the folder, sorted.
    static std::vector<std::wstring> files_in(const std::wstring& folder) {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW entry;
        UniqueFind find((folder + L"\\*").c_str(), entry);
        for (bool more = static_cast<bool>(find); more; more = find.next(entry)) {
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(entry.cFileName);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Wine reports the archive bit beside the attributes that were set.
    static DWORD attributes(const wchar_t* path) {
        return GetFileAttributesW(path) & ~static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE);
    }
};

}  // namespace

TEST_F(FileReplace, WritesTheBytesExactlyWithTheAttributesAndLeavesNothingBeside) {
    const std::string bytes("line\r\nline\n\0end", 15);
    ASSERT_FALSE(replace_file(L"lib\\key", bytes, FILE_ATTRIBUTE_HIDDEN).has_value());
    EXPECT_EQ(read_file("lib\\key"), bytes);
    EXPECT_EQ(attributes(L"lib\\key"), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));

    // Over the hidden file, longer and then shorter and empty: the whole content is replaced.
    for (const std::string& next : {std::string(3 << 20, 'x'), std::string("k"), std::string()}) {
        ASSERT_FALSE(replace_file(L"lib\\key", next, FILE_ATTRIBUTE_HIDDEN).has_value());
        EXPECT_EQ(read_file("lib\\key"), next);
        EXPECT_EQ(attributes(L"lib\\key"), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    }
    ASSERT_FALSE(replace_file(L"config.ini", "a=1\r\n").has_value());
    EXPECT_EQ(attributes(L"config.ini") & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(files_in(L"lib"), std::vector<std::wstring>{L"key"});
}

TEST_F(FileReplace, AFailedReplaceLeavesTheOldFileAndNoTemporaryOne) {
    write_file("lib\\zoom", "1.25");
    // The file's place is taken by a folder: the move over it fails.
    ASSERT_TRUE(CreateDirectoryW(L"lib\\winpos", nullptr));
    const std::optional<FileReplaceFailure> move = replace_file(L"lib\\winpos", "1\n2\n3\n4");
    ASSERT_TRUE(move.has_value());
    EXPECT_EQ(move->step, FileReplaceFailure::Step::move);
    EXPECT_NE(move->error, 0u);
    EXPECT_EQ(files_in(L"lib"), std::vector<std::wstring>{L"zoom"});

    const std::optional<FileReplaceFailure> create = replace_file(L"no-such-folder\\zoom", "2");
    ASSERT_TRUE(create.has_value());
    EXPECT_EQ(create->step, FileReplaceFailure::Step::create);
    EXPECT_EQ(read_file("lib\\zoom"), "1.25");
}

// Windows refuses a move over a read-only file; wine allows it either way, so here only the
// attributes afterwards tell: a read-only file of the client's own is replaced and has the new
// file's attributes; one that a move fails to replace, or one whose replacement is refused, stays
// as it was, read-only.
TEST_F(FileReplace, AReadOnlyFileIsReplacedOrRefusedAsAskedAndAFailedMoveLeavesItReadOnly) {
    write_file("lib\\easytier.toml", "old");
    ASSERT_TRUE(SetFileAttributesW(L"lib\\easytier.toml", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    ASSERT_FALSE(replace_file(L"lib\\easytier.toml", "new", FILE_ATTRIBUTE_HIDDEN).has_value());
    EXPECT_EQ(read_file("lib\\easytier.toml"), "new");
    EXPECT_EQ(attributes(L"lib\\easytier.toml"), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));

    // The file held open: the move over it fails, and the read-only attribute is given back.
    write_file("lib\\zoom", "1.25");
    ASSERT_TRUE(SetFileAttributesW(L"lib\\zoom", FILE_ATTRIBUTE_READONLY));
    {
        UniqueHandle held(CreateFileW(L"lib\\zoom", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        const std::optional<FileReplaceFailure> move = replace_file(L"lib\\zoom", "1.5");
        ASSERT_TRUE(move.has_value());
        EXPECT_EQ(move->step, FileReplaceFailure::Step::move);
        EXPECT_NE(move->error, 0u);
    }
    EXPECT_EQ(read_file("lib\\zoom"), "1.25");
    EXPECT_EQ(attributes(L"lib\\zoom"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));

    write_file("config.ini", "a=1\r\n");
    ASSERT_TRUE(SetFileAttributesW(L"config.ini", FILE_ATTRIBUTE_READONLY));
    const std::optional<FileReplaceFailure> refused =
        replace_file(L"config.ini", "a=2\r\n", FILE_ATTRIBUTE_NORMAL, ReadOnlyFile::refuse);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->step, FileReplaceFailure::Step::move);
    EXPECT_EQ(refused->error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(read_file("config.ini"), "a=1\r\n");
    EXPECT_EQ(attributes(L"config.ini"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(files_in(L"."), std::vector<std::wstring>{L"config.ini"});
    EXPECT_EQ(files_in(L"lib"), (std::vector<std::wstring>{L"easytier.toml", L"zoom"}));
}

TEST_F(FileReplace, StartUpRemovesOnlyTheTemporaryFilesOfKilledWrites) {
    for (const char* name : {"lib\\key.123.tmp", "lib\\session.4.tmp", "lib\\easytier.toml.77.tmp", "lib\\key",
                             "lib\\key.tmp", "lib\\key.12a.tmp", "lib\\key..tmp", "lib\\keyx.1.tmp", "lib\\frpc.toml.5.tmp",
                             "config.ini.9.tmp", "config.ini", "notes.1.tmp"}) {
        write_file(name, "x");
    }
    ASSERT_TRUE(SetFileAttributesW(L"lib\\session.4.tmp", FILE_ATTRIBUTE_HIDDEN));
    remove_stale_replacements(L".", {L"config.ini"});
    remove_stale_replacements(L"lib", {L"key", L"session", L"easytier.toml", L"winpos", L"zoom"});
    EXPECT_EQ(files_in(L"lib"), (std::vector<std::wstring>{L"frpc.toml.5.tmp", L"key", L"key..tmp", L"key.12a.tmp",
                                                            L"key.tmp", L"keyx.1.tmp"}));
    EXPECT_EQ(files_in(L"."), (std::vector<std::wstring>{L"config.ini", L"notes.1.tmp"}));
}
