/*
 * Checks percent-encoding, UTF-8 to wide conversion and back, and UTF-8 validation on fixed
 * strings.
 */
#include <gtest/gtest.h>

#include "core/base/text.h"

using namespace ltu;

TEST(UrlEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
    struct Case { std::string in, out; };
    // The last input gives its length, 2, because a plain literal would end at its zero byte.
    const Case cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"\"q\"&x=1/2", "%22q%22%26x%3d1%2f2"},
        {"节点", "%e8%8a%82%e7%82%b9"},
        {std::string("\x00\xff", 2), "%00%ff"},
    };
    for (const auto& c : cases) EXPECT_EQ(url_encode(c.in), c.out) << c.in;
}

TEST(Utf8ToWide, ConvertsAndKeepsEmpty) {
    EXPECT_EQ(utf8_to_wide(""), L"");
    EXPECT_EQ(utf8_to_wide("节点"), std::wstring(L"\u8282\u70b9"));
    EXPECT_EQ(utf8_to_wide("mc-1"), L"mc-1");
    EXPECT_EQ(wide_to_utf8(L"\u8282\u70b9"), "节点");
}

TEST(IsValidUtf8, AcceptsWellFormedAndRejectsTheRest) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("key-123"));
    EXPECT_TRUE(is_valid_utf8("岚途 \xf0\x9f\x98\x80"));
    // In order: a byte UTF-8 never uses, a lead byte alone, "/" overlong in two and in three
    // bytes, surrogate U+D800, U+110000 (past the last code point), a stray continuation byte.
    const char* bad[] = {"\xff", "\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                         "ab\x80"};
    for (const char* b : bad) EXPECT_FALSE(is_valid_utf8(b)) << testing::PrintToString(b);
}
