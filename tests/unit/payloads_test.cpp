// The programs the client carries are the ones this build made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "payloads/payloads.h"
#include "temp_folder.h"

TEST(Payloads, UpdaterIsTheBuiltUpdateExe) {
    std::ifstream in(std::filesystem::path(program_folder() + L"\\update.exe"), std::ios::binary);
    ASSERT_TRUE(in.is_open());
    std::string built((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ltu::PayloadImage image = ltu::updater_image();
    // Must stop the test on a mismatch: std::equal below takes its length from image alone and
    // would read past the end of a shorter built. The cast there matters because char may be
    // signed.
    ASSERT_EQ(image.size(), built.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), built.begin(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
}
