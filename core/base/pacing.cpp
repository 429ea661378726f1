/*
 * Shortens waits by a factor that time_scale works out on its first call and keeps; pause_for
 * sleeps for what scaled returns.
 */
#include "core/base/pacing.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/base/state.h"

namespace ltu {

double time_scale() {
    static const double scale = [] {
        std::string text = setting_from_env("LTU_TIME_SCALE", "1");
        char* end = nullptr;
        double value = std::strtod(text.c_str(), &end);
        // Trailing text is refused, so "0.5x" gives 1.0, while "0.001" is valid and raised to
        // 0.01.
        if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || value <= 0 || value > 1) return 1.0;
        return value < 0.01 ? 0.01 : value;
    }();
    return scale;
}

std::chrono::steady_clock::duration scaled(std::chrono::steady_clock::duration wait) {
    double scale = time_scale();
    if (scale == 1.0) return wait;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait * scale);
}

void pause_for(std::chrono::steady_clock::duration wait) {
    std::this_thread::sleep_for(scaled(wait));
}

}  // namespace ltu
