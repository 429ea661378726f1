/*
 * Builds the query's command line and turns every failure into an empty string, so a caller cannot
 * tell a failed query from one that printed nothing.
 */
#include "tunnels/easytier_cli.h"

#include "core/base/child_process.h"
#include "core/base/text.h"

namespace ltu {

std::string run_easytier_cli(const std::string& subcommand, const std::string& format) {
    const std::string command = "lib\\easytier-cli.exe -o " + format + " " + subcommand;
    return exec_capture_bounded(utf8_to_wide(command), easytier_cli_time_limit_ms, easytier_cli_output_limit)
        .value_or(std::string());
}

}  // namespace ltu
