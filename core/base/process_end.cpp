#include "core/base/process_end.h"

#include <cstdio>
#include <iostream>

#include "core/base/win32.h"

namespace ltu {

void end_process(int exit_code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // Ended as a whole, without the libraries' detach: ExitProcess first ends the other threads
    // wherever they are, and one that was inside the heap or a stream held its lock; the detach
    // that then takes that lock waits forever, and the process never ends (seen under load, after
    // "exit" while the web console's threads still answered). Everything the client writes is
    // written through or flushed above; the system closes the handles, and with the job's handle
    // the children go too.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
    ExitProcess(static_cast<UINT>(exit_code));  // not reached: TerminateProcess ends this thread too
}

}  // namespace ltu
