#include "core/base/process_end.h"

#include <cstdio>
#include <iostream>

#include "core/base/win32.h"

namespace ltu {

void end_process(int exit_code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(exit_code));
}

}  // namespace ltu
