#pragma once
// Account actions of the service.
#include <string>

namespace ltu {

// Binds an e-mail address: the service mails a code, the user types it on the console, the code
// goes to the service. The last decoded reply, or {"code":-1,"msg":"已与服务器断开连接"}.
std::string api_bind_email(const std::string& address);

}  // namespace ltu
