#pragma once
// Account actions of the service.
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ltu {

// The account's data, and the daily sign-in: the service's replies as they are.
std::string api_get_users_all_data();
std::string api_users_sign_in();

// Buys a product of the service's shop.
std::string api_shop_purchase(const std::string& product_id);

// An online-room operation; `request` holds "operation" and "room_data", sent as they are.
std::string api_minecraft_online_room(const nlohmann::json& request);

// Binds an e-mail address: the service mails a code, the user types it on the console, the code
// goes to the service. The last decoded reply, or {"code":-1,"msg":"已与服务器断开连接"}.
std::string api_bind_email(const std::string& address);

}  // namespace ltu
