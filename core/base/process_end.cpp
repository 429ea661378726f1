#include "core/base/process_end.h"

#include <cstdio>
#include <iostream>

#include "core/base/thread_starts.h"
#include "core/base/win32.h"

namespace ltu {

void end_process(int exit_code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // Threads made just before (the web console's workers) are let start first: an end that
    // comes while they still start can hang inside wine for good.
    (void)wait_for_thread_starts(30000);
    ExitProcess(static_cast<UINT>(exit_code));
}

}  // namespace ltu
