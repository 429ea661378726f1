#include <gtest/gtest.h>

#include "core/base/state.h"
#include "core/base/web_backend.h"

using namespace ltu;

TEST(HttpsCommands, QueryValuesArePercentEncodedInsideOneQuotedAddress) {
    base_url = "https://svc.example";
    curl_path = "lib\\curl.exe";
    EXPECT_EQ(https_get_command("/service/Notice/Notice.php"),
              "lib\\curl.exe -s --max-time 60 \"https://svc.example/service/Notice/Notice.php\"");
    EXPECT_EQ(https_get_command("/service/x.php", {{"name", "a b\"c"}, {"id", "节"}}),
              "lib\\curl.exe -s --max-time 60 \"https://svc.example/service/x.php?name=a%20b%22c&id=%e8%8a%82\"");
    EXPECT_EQ(address_get_command("https://svc.example/a b"), "lib\\curl.exe -s -g --max-time 60 \"https://svc.example/a b\"");
}

// The package address comes from the service: it is handed to curl after --url as one argument
// with no command interpreter in between, and only an https address is fetched at all.
TEST(HttpsCommands, DownloadRunsCurlDirectlyAndOnlyForHttpsAddresses) {
    curl_path = "C:\\Program Files\\curl.exe";
    EXPECT_EQ(download_command("update.zip", "https://svc.example/p/%AUDITVAR%_x.zip").value(),
              L"\"C:\\Program Files\\curl.exe\" -f -g --speed-limit 1 --speed-time 60 --max-time 1800 -o update.zip "
              L"--url https://svc.example/p/%AUDITVAR%_x.zip");
    EXPECT_TRUE(download_command("update.zip", "HTTPS://svc.example/a b").value().ends_with(
        L" -o update.zip --url \"HTTPS://svc.example/a b\""));
    for (const char* refused : {"-Klib\\key", "--config=lib\\key", "http://svc.example/u.zip", "file:///C:/x.zip",
                                "", "svc.example/u.zip", "https://x/\" & calc", "https://x/a\nb", "https://x/a\rb"}) {
        EXPECT_FALSE(download_command("update.zip", refused).has_value()) << refused;
    }
}
