#pragma once
// Queries of a running network through EasyTier's command-line client, lib\easytier-cli.exe. It is
// not a long-lived child: it joins no job and is waited for.
#include <string>

namespace ltu {

// How long a query may take and how much it may print before it counts as failed.
constexpr unsigned easytier_cli_time_limit_ms = 10000;
constexpr size_t easytier_cli_output_limit = 4 * 1024 * 1024;

// Runs "lib\easytier-cli.exe -o FORMAT SUBCOMMAND" (the subcommand as given, possibly several
// words; no shell) and returns everything it printed. The empty text when it could not be started,
// did not finish within the time limit or printed more than the output limit.
std::string run_easytier_cli(const std::string& subcommand, const std::string& format);

}  // namespace ltu
