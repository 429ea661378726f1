#include "tunnels/frp_exe.h"

#include <fstream>
#include <iostream>

#include "core/base/win32.h"
#include "payloads/payloads.h"

namespace ltu {

int extract_frp_exe() {
    const char* const path = "lib\\frp.exe";
    DWORD attrs = GetFileAttributesA(path);
    if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA(path);

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        std::cerr << "无法创建临时文件。" << std::endl;
        std::cout << "请使用管理员身份运行程序" << std::endl;
        return 1;
    }
    PayloadImage image = frp_exe_image();
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return 0;
}

}  // namespace ltu
