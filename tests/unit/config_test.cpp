#include <gtest/gtest.h>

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
