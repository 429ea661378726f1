// Waiting for files and processes, removing and moving trees.
#include <gtest/gtest.h>

#include "updater/files.h"
#include "updater_test_support.h"

namespace {

// An attribute query opens nothing and works for files and folders alike, so hidden, read-only or
// locked entries still count as existing.
bool exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

// Nothing to add to the base: it supplies the temporary working folder, which makes the relative
// paths below harmless, and the captured log.
class UpdaterFiles : public WithUpdaterLog {};

TEST_F(UpdaterFiles, RemoveTreeTakesReadOnlyAndHiddenFilesAndIgnoresMissingFolders) {
    ASSERT_TRUE(CreateDirectoryW(L"t", nullptr));
    ASSERT_TRUE(CreateDirectoryW(L"t\\sub", nullptr));
    write_file("t\\a.txt", "a");
    write_file("t\\sub\\ro.txt", "r");
    write_file("t\\sub\\hidden.txt", "h");
    // The attributes come after the writing, because Windows does not open a read-only file for
    // writing.
    SetFileAttributesW(L"t\\sub\\ro.txt", FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(L"t\\sub\\hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    // DeleteFileW refuses a read-only file and RemoveDirectoryW a folder that still holds
    // something, so one entry left behind in t\sub would keep t itself alive and fail the next
    // check.
    ltu::remove_tree(L"t");
    EXPECT_FALSE(exists(L"t"));
    ltu::remove_tree(L"never-there");
    // A file left where the temporary folder goes is a leftover like any other.
    write_file("leftover", "x");
    SetFileAttributesW(L"leftover", FILE_ATTRIBUTE_READONLY);
    ltu::remove_tree(L"leftover");
    EXPECT_FALSE(exists(L"leftover"));
    // Covers all three calls: a missing folder is not reported either.
    EXPECT_TRUE(logged().empty());
}

TEST_F(UpdaterFiles, MoveTreeKeepsTheLayoutAndLeavesOtherFiles) {
    CreateDirectoryW(L"src", nullptr);
    CreateDirectoryW(L"src\\web", nullptr);
    CreateDirectoryW(L"dst", nullptr);
    write_file("src\\app.exe", "new app");
    write_file("src\\web\\index.html", "new page");
    write_file("dst\\app.exe", "old app");
    write_file("dst\\config.ini", "keep me");
    // dst\web does not exist beforehand, so the move has to create it, and it has to replace
    // app.exe while leaving config.ini, which has no counterpart in src.
    EXPECT_TRUE(ltu::move_tree(L"src", L"dst"));
    EXPECT_EQ(read_file("dst\\app.exe"), "new app");
    EXPECT_EQ(read_file("dst\\web\\index.html"), "new page");
    EXPECT_EQ(read_file("dst\\config.ini"), "keep me");
    EXPECT_FALSE(exists(L"src\\app.exe"));

    CreateDirectoryW(L"empty", nullptr);
    // An empty source is a success with nothing to do; a missing one is a failure that names the
    // folder in the log.
    EXPECT_TRUE(ltu::move_tree(L"empty", L"dst"));
    EXPECT_FALSE(ltu::move_tree(L"missing", L"dst"));
    EXPECT_EQ(logged().back(), "读取临时目录失败: missing");
}

TEST_F(UpdaterFiles, LockedFileFailsAfterThreeAttemptsWhileTheOthersMove) {
    CreateDirectoryW(L"src", nullptr);
    CreateDirectoryW(L"dst", nullptr);
    write_file("src\\locked.exe", "new");
    write_file("src\\free.txt", "new");
    write_file("dst\\locked.exe", "old");
    // Held the way a running program's file is: shared for reading only.
    HANDLE held = CreateFileW(L"dst\\locked.exe", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // Without this handle the move would simply succeed, so the test stops here if the lock was
    // not obtained.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The handle shares neither writing nor deleting, so locked.exe cannot be replaced. That one
    // failure makes the result false, but must not keep free.txt from being moved.
    EXPECT_FALSE(ltu::move_tree(L"src", L"dst"));
    CloseHandle(held);

    EXPECT_EQ(read_file("dst\\locked.exe"), "old");
    EXPECT_EQ(read_file("dst\\free.txt"), "new");
    int attempts = 0;
    bool reported = false;
    for (const std::string& line : logged()) {
        // The system's error number stands between the two matched parts, so the test does not
        // depend on its value.
        if (line.rfind("移动失败(错误 ", 0) == 0 && line.find("，稍后重试: src\\locked.exe") != std::string::npos) ++attempts;
        if (line == "更新失败: locked.exe") reported = true;
    }
    EXPECT_EQ(attempts, 3);
    EXPECT_TRUE(reported);
    EXPECT_TRUE(ltu::wait_file_unlocked(L"dst\\locked.exe"));
}

TEST_F(UpdaterFiles, WaitsReturnAtOnceForMissingFilesAndProcesses) {
    ULONGLONG start = GetTickCount64();
    EXPECT_TRUE(ltu::wait_file_unlocked(L"no-such-file.exe"));
    ltu::wait_old_process(0x7FFFFFF0);
    // One limit for both calls together, in milliseconds.
    EXPECT_LT(GetTickCount64() - start, 2000u);
    // The single line belongs to the process wait; the file wait logs nothing. ASSERT, because the
    // next lines index the first entry.
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0].rfind("无法打开旧进程句柄(错误 ", 0), 0u);
    EXPECT_NE(logged()[0].find("，跳过等待"), std::string::npos);
}
