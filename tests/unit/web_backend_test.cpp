#include <gtest/gtest.h>

#include "core/base/state.h"
#include "core/base/web_backend.h"

using namespace ltu;

TEST(HttpsCommands, QueryValuesArePercentEncodedInsideOneQuotedAddress) {
    base_url = "https://svc.example";
    curl_path = "lib\\curl.exe";
    EXPECT_EQ(https_get_command("/service/Notice/Notice.php"),
              "lib\\curl.exe -s \"https://svc.example/service/Notice/Notice.php\"");
    EXPECT_EQ(https_get_command("/service/x.php", {{"name", "a b\"c"}, {"id", "节"}}),
              "lib\\curl.exe -s \"https://svc.example/service/x.php?name=a%20b%22c&id=%e8%8a%82\"");
}

TEST(HttpsCommands, DownloadFailsOnHttpErrorsAndRefusesAddressesThatCouldBreakTheCommand) {
    curl_path = "curl";
    EXPECT_EQ(download_command("update.zip", "https://svc.example/p/u.zip").value(),
              "curl -f --speed-limit 1 --speed-time 60 -o update.zip \"https://svc.example/p/u.zip\"");
    EXPECT_FALSE(download_command("update.zip", "https://x/\" & calc").has_value());
    EXPECT_FALSE(download_command("update.zip", "https://x/a\nb").has_value());
}
