/*
 * Takes a sponsorship from amount to order: it repeats the amount question until the text passes
 * is_valid_amount, asks for the payment method once, then sends both with users_id and an order
 * number to the payment page and prints the reply as it comes. Leaving at either question creates
 * no order, because that request is the last step.
 */
#include "console/sponsor_payment.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>

#include "console/prompt.h"
#include "core/base/state.h"
#include "core/base/web_backend.h"

namespace ltu {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void print_methods_box() {
    std::cout << box_top("支付方式") << '\n'
              << "\t\t\t\t│\t\x1b[32m[wx]微信\x1b[0m\t\x1b[34m[zfb]支付宝\x1b[0m\t\t│\n"
              << box_bottom() << std::endl;
}

}  // namespace

bool is_valid_amount(const std::string& text) {
    // The form, checked by hand: ([1-9][0-9]*|0)(\.[0-9]{1,2})?
    size_t at = 0;
    // After this branch "at" stands on the point or at the end of the text, so it is also the
    // number of integer digits. A leading 0 may be followed only by the point or the end: "007"
    // stops at index 1 and fails there.
    if (at < text.size() && text[at] == '0') {
        ++at;
    } else {
        if (at >= text.size() || text[at] < '1' || text[at] > '9') return false;
        while (at < text.size() && is_digit(text[at])) ++at;
    }
    if (at < text.size()) {
        if (text[at] != '.') return false;
        size_t decimals = text.size() - at - 1;
        if (decimals < 1 || decimals > 2) return false;
        for (size_t i = at + 1; i < text.size(); ++i) {
            if (!is_digit(text[i])) return false;
        }
    }
    // Long digit strings are far above the limit whatever their value: no conversion needed.
    if (at > 5) return false;
    double value = std::strtod(text.c_str(), nullptr);
    // "0.00" has the right form and is refused here by its value, as is "10000.01"; "10000" is
    // still accepted.
    return value >= 0.01 && value <= 10000.0;
}

// An answer that names neither method, even an empty one, counts as WeChat Pay.
std::string payment_type(const std::string& answer) {
    if (answer == "zfb" || answer == "支付宝" || answer == "2") return "alipay";
    return "wxpay";
}

std::uint64_t draw_order_number() {
    std::random_device source;
    std::mt19937 generator(source());
    // Both bounds exceed 32 bits, hence the 64-bit type.
    std::uniform_int_distribution<std::uint64_t> range(300000000000ULL, 555555555555ULL);
    return range(generator);
}

void sponsor_payment() {
    const std::uint64_t order_number = draw_order_number();
    std::string amount;
    for (;;) {
        print_prompt("请输入赞助金额");
        std::optional<std::string> typed = console_read_line();
        if (!typed || *typed == "exit") return;
        if (is_valid_amount(*typed)) {
            amount = *typed;
            break;
        }
        std::cout << "无效的金额，请重新输入【exit 退出赞助】" << std::endl;
    }
    if (!show_page("/service/Notice/hint.php", {{"action", "pay_mode"}})) print_methods_box();
    print_prompt("支付方式");
    std::optional<std::string> method = console_read_line();
    if (!method) return;
    std::cout << "正在创建订单" << std::endl;
    std::string users_id;
    {
        std::lock_guard<std::mutex> lock(temp_key_mutex);
        users_id = user_info.users_id;
    }
    std::cout << https_get("/service/pay/mfzz/epaymapi.php", {{"type", payment_type(*method)},
                                                               {"money", amount},
                                                               {"name", users_id},
                                                               {"out_trade_no", std::to_string(order_number)}})
              << std::endl;
}

}  // namespace ltu
