#include "core/update_check.h"

namespace ltu {

std::string update_client(const std::string& mode) {
    (void)mode;
    return R"({"code":-1,"msg":"暂时无法更新客户端"})";
}

}  // namespace ltu
