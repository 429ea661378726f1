#include <gtest/gtest.h>

#include <vector>

#include "core/base/config.h"
#include "core/base/state.h"
#include "core/base/win32.h"
#include "temp_folder.h"

using namespace ltu;

namespace {

const char kDefaultFile[] =
    "# 程序配置文件，请勿删除\r\n#web模式IP\r\nweb_server_ip=127.0.0.1\r\n#图形化模式\r\nui=gui\r\n"
    "#节点IP\r\nserver_ip=\r\n#节点端口\r\nserver_port=\r\n#节点密钥\r\nserver_pass=\r\n#本地IP\r\n"
    "local_ip=\r\n#本地端口\r\nlocal_port=25565\r\n#协议\r\nagreement=tcp\r\n#离线模式\r\n"
    "offline=false\r\n#自动更新节点\r\nautoupdate_node=false\r\n#配置文件版本信息\r\nversion=1.1.3\r\n";

class Config : public InTempFolder {};

}  // namespace

TEST_F(Config, MissingFileIsWrittenWithTheDefaultsByteForByte) {
    load_config();
    EXPECT_EQ(read_file("config.ini"), kDefaultFile);
    EXPECT_EQ(ui, "gui");
    EXPECT_EQ(local_port, "25565");
    EXPECT_EQ(local_ip, "");
    EXPECT_EQ(web_server_ip, "127.0.0.1");
    EXPECT_EQ(autoupdate_node, "false");
}

TEST_F(Config, EntriesAreTrimmedAndTheLastOneWins) {
    write_file("config.ini",
               "version=1.1.3\n"
               "  local_port = 25566  \t\n"
               "#ui=web\n"
               "  #ui=cmd\n"
               "ui=gui\n"
               "ui=cmd\n"
               "server_pass=a=b\n"
               "no equals sign\n"
               "\n");
    load_config();
    EXPECT_EQ(local_port, "25566");
    EXPECT_EQ(ui, "cmd");
    EXPECT_EQ(server_pass, "a=b");
    // Keys the file lacks load as empty texts; the file itself is kept.
    EXPECT_EQ(autoupdate_node, "");
    EXPECT_EQ(local_ip, "");
    EXPECT_EQ(parse_ini_file("config.ini").count("#ui"), 1u);
    EXPECT_EQ(read_file("config.ini").substr(0, 14), "version=1.1.3\n");
}

TEST_F(Config, OutdatedOrUnversionedFileIsReplacedByTheDefaults) {
    for (const char* old : {"version=1.1.2\nui=cmd\nlocal_port=1\n", "ui=cmd\nlocal_port=1\n",
                            "version=\nui=cmd\n"}) {
        write_file("config.ini", old);
        load_config();
        EXPECT_EQ(read_file("config.ini"), kDefaultFile) << old;
        EXPECT_EQ(ui, "gui");
        EXPECT_EQ(local_port, "25565");
    }
}

TEST_F(Config, UnwritableFileLeavesSettingsEmptyAndTheWebConsoleOnLoopback) {
    ASSERT_TRUE(CreateDirectoryW(L"config.ini", nullptr));
    load_config();
    EXPECT_EQ(ui, "");
    EXPECT_EQ(web_server_ip, "");
    EXPECT_EQ(web_listen_address(), "127.0.0.1");
    web_server_ip = "0.0.0.0";
    EXPECT_EQ(web_listen_address(), "0.0.0.0");
}

TEST_F(Config, SaveConfigKeyRewritesOnlyLinesStartingWithTheKey) {
    load_config();
    write_file("config.ini", std::string(kDefaultFile) + "  autoupdate_node=x\nautoupdate_node=old");
    autoupdate_node = "true";
    save_config_key("autoupdate_node");
    std::string expected = kDefaultFile;
    expected.replace(expected.find("autoupdate_node=false"), 21, "autoupdate_node=true");
    expected += "  autoupdate_node=x\r\nautoupdate_node=true\r\n";
    EXPECT_EQ(read_file("config.ini"), expected);

    ui = "cmd";
    save_config_key("ui");  // not a key this rewrites
    EXPECT_EQ(read_file("config.ini"), expected);
}

// The window's own reader and writer: keys are matched after trimming, the first line wins on
// reading, every matching line is replaced on writing, and the file is replaced whole or not at all.
TEST_F(Config, WindowReaderAndWriterFollowTheTrimmedKey) {
    struct {
        const char* file;
        const char* read;     // what read_config_value("local_port") gives
        const char* written;  // the file after write_config_value("local_port", "3001")
    } cases[] = {
        {"#本地端口\n  local_port = 3000  \nui=gui\n", "3000", "#本地端口\r\nlocal_port=3001\r\nui=gui\r\n"},
        {"local_port=1\nx=y\n\tlocal_port\t=2\n", "1", "local_port=3001\r\nx=y\r\nlocal_port=3001\r\n"},
        {"ui=gui\n#local_port=9\n", "", "ui=gui\r\n#local_port=9\r\nlocal_port=3001\r\n"},
        {"local_port_x=5\r\nlocal_port=a=b\r\n", "a=b", "local_port_x=5\r\nlocal_port=3001\r\n"},
        {"", "", "local_port=3001\r\n"},
    };
    for (const auto& c : cases) {
        write_file("config.ini", c.file);
        EXPECT_EQ(read_config_value("local_port"), c.read) << c.file;
        EXPECT_EQ(write_config_value("local_port", "3001"), 0u) << c.file;
        EXPECT_EQ(read_file("config.ini"), c.written) << c.file;
    }
    // No file: the reader gives nothing and the writer makes a file of that one line.
    DeleteFileW(L"config.ini");
    EXPECT_EQ(read_config_value("local_port"), "");
    EXPECT_EQ(write_config_value("local_port", "3001"), 0u);
    EXPECT_EQ(read_file("config.ini"), "local_port=3001\r\n");
}

TEST_F(Config, SetUiModeKeepsEveryOtherLineAndLeavesNoTemporaryFile) {
    load_config();
    EXPECT_EQ(set_ui_mode("web"), 0u);
    std::string expected = kDefaultFile;
    expected.replace(expected.find("ui=gui"), 6, "ui=web");
    EXPECT_EQ(read_file("config.ini"), expected);

    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(L"*", &entry);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::wstring> names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(entry.cFileName);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    EXPECT_EQ(names, std::vector<std::wstring>{L"config.ini"});
}

// A config.ini that cannot be replaced is reported with the Windows error and left as it was (a
// read-only one too: the user's settings stay as the user pinned them); one that exists but
// cannot be read is never replaced by a file of one line.
TEST_F(Config, WriterReportsAFileItCannotReplace) {
    ASSERT_TRUE(CreateDirectoryW(L"config.ini", nullptr));
    EXPECT_EQ(read_config_value("local_port"), "");
    EXPECT_NE(write_config_value("local_port", "3001"), 0u);
    EXPECT_NE(GetFileAttributesW(L"config.ini") & FILE_ATTRIBUTE_DIRECTORY, 0u);
    RemoveDirectoryW(L"config.ini");

    write_file("config.ini", "ui=gui\nlocal_port=1\n");
    HANDLE locked = CreateFileW(L"config.ini", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    EXPECT_NE(write_config_value("local_port", "3001"), 0u);
    CloseHandle(locked);
    EXPECT_EQ(read_file("config.ini"), "ui=gui\nlocal_port=1\n");

    ASSERT_TRUE(SetFileAttributesW(L"config.ini", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(write_config_value("local_port", "3001"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(read_file("config.ini"), "ui=gui\nlocal_port=1\n");
    EXPECT_NE(GetFileAttributesW(L"config.ini") & FILE_ATTRIBUTE_READONLY, 0u);
}
