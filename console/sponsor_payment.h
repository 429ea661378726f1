#pragma once
// Sponsorship payments from the console: an amount of the user's choice, paid through WeChat Pay
// or Alipay on the service's payment page.
#include <cstdint>
#include <string>

namespace ltu {

void sponsor_payment();

// An integer part without leading zeros (or 0), optionally a point and one or two decimals, of a
// value from 0.01 to 10000 inclusive.
bool is_valid_amount(const std::string& text);

// "wxpay" or "alipay" for an answer to the payment method question.
std::string payment_type(const std::string& answer);

// A twelve-digit order number, 300000000000 to 555555555555.
std::uint64_t draw_order_number();

}  // namespace ltu
