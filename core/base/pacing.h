#pragma once
// The client's own pauses: the heartbeat's period, the gap between reconnect attempts, the pauses
// before a logout or an exit. LTU_TIME_SCALE, read once, can only shorten them (a factor from
// 0.01 to 1; anything else counts as 1), so tests run the real timing in fractions of the time.
// Network time limits (receive waits, send limits) are never scaled.
#include <chrono>

namespace ltu {

double time_scale();
std::chrono::steady_clock::duration scaled(std::chrono::steady_clock::duration wait);
void pause_for(std::chrono::steady_clock::duration wait);

}  // namespace ltu
