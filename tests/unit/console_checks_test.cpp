// The console's checks of typed input: every refusal is a value, never a crash, whatever the text.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "console/lan_menu.h"
#include "console/personal_node_menu.h"
#include "console/sponsor_payment.h"
#include "console/tunnel_settings_menu.h"
#include "core/node_latency.h"

using namespace ltu;

namespace {

// 2^20 nines, far past what an integer type holds, shared by four of the tables below. Their
// failure messages print just the first 40 bytes, so a failing row does not flood the log.
const std::string megabyte_of_digits(1 << 20, '9');

}  // namespace

TEST(ConsoleChecks, Amounts) {
    // The rows pin the range 0.01 to 10000 with at most two decimals: "10000.0" passes and
    // "10000.01" does not. A leading zero needs the point right after it, so "0.01" passes and
    // "01" fails.
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"0.01", true}, {"1", true}, {"1.5", true}, {"9999.99", true}, {"10000", true}, {"10000.0", true},
        {"0", false}, {"0.00", false}, {"0.001", false}, {"01", false}, {"1.", false}, {".5", false},
        {"10000.01", false}, {"1e3", false}, {" 1", false}, {"1 ", false}, {"-1", false}, {"", false},
        {"exit", false}, {"EXIT", false}, {"１", false}, {"\xff\xfe", false},
        {std::string(400, '9'), false}, {megabyte_of_digits, false}, {"99999999999999999999.5", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_amount(c.text), c.valid) << c.text.substr(0, 40);
}

TEST(ConsoleChecks, PaymentTypeTakesOnlyExactAlipayAnswers) {
    for (const char* answer : {"zfb", "支付宝", "2"}) EXPECT_EQ(payment_type(answer), "alipay") << answer;
    // Whatever is not an exact Alipay answer means wxpay, even an empty line, another case or "2"
    // with a trailing blank.
    for (const char* answer : {"wx", "微信", "1", "", "ZFB", "Alipay", "2 "}) {
        EXPECT_EQ(payment_type(answer), "wxpay") << answer;
    }
}

TEST(ConsoleChecks, OrderNumbersHaveTwelveDigitsInTheirRange) {
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 200; ++i) {
        std::uint64_t n = draw_order_number();
        EXPECT_GE(n, 300000000000ULL);
        EXPECT_LE(n, 555555555555ULL);
        seen.insert(n);
    }
    // Among some 255 billion values a repeat in 200 draws is very unlikely; the bound still
    // tolerates nine.
    EXPECT_GT(seen.size(), 190u);  // drawn afresh, not one fixed number
}

TEST(ConsoleChecks, Ipv4Addresses) {
    // One trailing dot is accepted, two are not. A part may have leading zeros up to three digits,
    // so "010" passes and "0004" fails.
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"192.168.1.10", true}, {"010.0.0.1", true}, {"1.2.3.4.", true}, {"0.0.0.0", true},
        {"255.255.255.255", true}, {"1.2.3", false}, {"1.2.3.4.5", false}, {"1..2.3", false},
        {"256.1.1.1", false}, {"1.2.3.-4", false}, {"", false}, {".", false}, {"1.2.3.4..", false},
        {"1.2.3.0004", false}, {" 1.2.3.4", false}, {"1.2.3.4\xff", false}, {megabyte_of_digits, false},
        {std::string(1 << 20, '.'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_ipv4(c.text), c.valid) << c.text.substr(0, 40);
}

TEST(ConsoleChecks, NodeHours) {
    const std::string range = "错误：请输入1~24之间的数字！";
    // An empty refusal means the hours are accepted. Length is judged before content: seventeen
    // letters get the length message, while sixteen nines get as far as the range check.
    const struct {
        std::string text;
        std::string refusal;
    } cases[] = {
        {"1", ""}, {"24", ""}, {"024", ""}, {"0000000000000024", ""},
        {"", "错误：输入不能为空！"}, {"0", range}, {"25", range}, {"99999999999", range},
        {"9999999999999999", range}, {"24 ", "错误：请输入数字！"}, {"-1", "错误：请输入数字！"},
        {"\xff", "错误：请输入数字！"}, {"12345678901234567", "错误：输入长度不能超过16位！"},
        {"abcdefghijklmnopq", "错误：输入长度不能超过16位！"}, {megabyte_of_digits, "错误：输入长度不能超过16位！"},
    };
    for (const auto& c : cases) EXPECT_EQ(check_node_hours(c.text), c.refusal) << c.text.substr(0, 40);
}

TEST(ConsoleChecks, NetworkPasswordsHaveOneToSixteenBytes) {
    EXPECT_TRUE(is_valid_network_password("a"));
    EXPECT_TRUE(is_valid_network_password(std::string(16, 'p')));
    EXPECT_FALSE(is_valid_network_password(""));
    EXPECT_FALSE(is_valid_network_password(std::string(17, 'p')));
    EXPECT_FALSE(is_valid_network_password("六个中文字符"));  // 18 bytes
}

TEST(ConsoleChecks, NodePortsThatCanBeProbed) {
    // The number must fit a 32-bit int and is then cut to its low 16 bits: 65537 becomes 1, -1
    // becomes 65535, and 65536 becomes 0, which is refused. Leading blanks, a plus sign and
    // trailing text are tolerated.
    const struct {
        std::string text;
        int port;  // 0: refused
    } cases[] = {
        {"7000", 7000}, {" 7000", 7000}, {"+7000x", 7000}, {"65537", 1}, {"-1", 65535}, {"2147483647", 65535},
        {"", 0}, {"x", 0}, {"-", 0}, {"0", 0}, {"65536", 0}, {"2147483648", 0}, {"-2147483649", 0},
        {megabyte_of_digits, 0},
    };
    for (const auto& c : cases) {
        std::optional<std::uint16_t> port = node_port_number(c.text);
        EXPECT_EQ(port.value_or(0), c.port) << c.text.substr(0, 40);
    }
}
