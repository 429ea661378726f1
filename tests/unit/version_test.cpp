// Version texts: the one comparison the client and the updater share, and the version that
// EasyTier prints.
#include <gtest/gtest.h>

#include "core/base/version.h"

using namespace ltu;

TEST(Versions, NumericFieldsCompareAsNumbersOtherwiseBytes) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        // Numbers, not bytes: 1.5.10 is newer than 1.5.6 (byte order says the opposite).
        {"1.5.10", "1.5.6", 1}, {"1.5.6", "1.5.6", 0}, {"1.5.7", "1.5.6", 1}, {"1.6", "1.5.6", 1},
        {"1.5.5", "1.5.6", -1}, {"2", "1.9.9.9", 1},
        // A missing field counts as 0; leading zeros do not count; any length of digits.
        {"1.6", "1.6.0.0", 0}, {"1.05.6", "1.5.6", 0}, {"1.5.6.1", "1.5.6", 1},
        {"1.99999999999999999999999", "1.99999999999999999999998", 1},
        // A field that is not a number (also an empty one): byte order of the whole texts.
        {"1.5.5-beta", "1.5.5", 1}, {"v1.6.0", "1.6.0", 1}, {"1..2", "1.0.2", -1}, {"1.5.x", "1.5.10", 1},
        {"", "0", -1}, {"", "", 0}, {"1.6.0", "", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(compare_versions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(Versions, NewerNeverForTheEmptyVersion) {
    EXPECT_TRUE(is_newer_version("1.5.10", "1.5.6"));
    EXPECT_FALSE(is_newer_version("1.5.6", "1.5.6"));
    EXPECT_FALSE(is_newer_version("", ""));
    EXPECT_FALSE(is_newer_version("", "1.5.6"));
}

TEST(Versions, FirstThreePartVersionInAProgramsOutput) {
    const struct {
        std::string output;
        const char* version;
    } cases[] = {
        {"easytier-core 2.1.2-4f4ee5c4", "2.1.2"},
        {"v1.2.3.4", "1.2.3"},
        {"build 12.3 then 4.5.6", "4.5.6"},
        {"1.2.", ""},
        {"a1.22.333b", "1.22.333"},
        {"no version here", ""},
        {"", ""},
        {std::string(5000, 'x') + "1.2.3", ""},  // only the head of the output is read
    };
    for (const auto& c : cases) EXPECT_EQ(first_three_part_version(c.output), c.version) << c.output;
}
