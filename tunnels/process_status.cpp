#include "tunnels/process_status.h"

#include <cstdio>

namespace ltu {

std::string make_start_time() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%d-%d-%d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return buf;
}

}  // namespace ltu
