// Stand-in of EasyTier's command-line client, easytier-cli, for tests.
//
// Command line: easytier-cli -o json SUBCOMMAND [WORDS...]
//
// Prints JSON for the subcommands peer, route, node, stats and connector, and for any other
// {"args":[SUBCOMMAND, WORDS...]}, then ends. What it does instead comes from the file that
// LTU_EASYTIER_CLI_MODE_FILE names (read at every run, so a test can change it between queries;
// missing or empty: json):
//
//   json       the answers above
//   text       a line of plain text (not JSON)
//   empty      nothing
//   big        a JSON array of about 20 KB (many pipe reads)
//   flood      plain text without end (more than any caller should keep)
//   hang       prints the JSON answer, then never ends and never closes its output
//
// When LTU_EASYTIER_CLI_STANDIN_LOG names a file, every run appends its command line (UTF-8) and
// a line feed. Usage errors exit with 2.

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "standins/common/standin_util.h"

namespace {

using standin::to_utf8;

void out(const std::string& bytes) { standin::write_handle(STD_OUTPUT_HANDLE, bytes); }

std::string quoted(const std::string& text) {
    std::string q = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

std::string answer(const std::vector<std::string>& words) {
    const std::string& sub = words[0];
    if (words.size() == 1) {
        if (sub == "peer")
            return R"([{"cost":"p2p","hostname":"host-a","ipv4":"10.126.126.1","lat_ms":"3.1","loss_rate":"0.0%","peer_id":"3920413207"}])";
        if (sub == "route")
            return R"([{"cost":1,"hostname":"host-a","ipv4":"10.126.126.1","next_hop_peer_id":3920413207}])";
        if (sub == "node")
            return R"({"hostname":"standin","ipv4_addr":"10.126.126.2","listeners":["tcp://0.0.0.0:11010"],"peer_id":1204538971})";
        if (sub == "stats") return R"({"rx_bytes":1048576,"tx_bytes":524288})";
        if (sub == "connector") return R"([{"status":"CONNECTED","url":"tcp://127.0.0.1:11010"}])";
    }
    std::string args = "{\"args\":[";
    for (size_t i = 0; i < words.size(); ++i) args += (i ? "," : "") + quoted(words[i]);
    return args + "]}";
}

std::string mode() {
    std::wstring file = standin::env_var(L"LTU_EASYTIER_CLI_MODE_FILE");
    std::string text;
    if (file.empty() || !standin::read_file(file, text)) return "json";
    size_t end = text.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? "json" : text.substr(0, end + 1);
}

}  // namespace

int main() {
    standin::append_to_log(L"LTU_EASYTIER_CLI_STANDIN_LOG", to_utf8(GetCommandLineW()) + "\n");
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return 2;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(to_utf8(argv[i]));
    LocalFree(argv);
    if (args.size() < 3 || args[0] != "-o" || args[1] != "json") {
        standin::write_handle(STD_ERROR_HANDLE, "Usage: easytier-cli -o json SUBCOMMAND\n");
        return 2;
    }
    const std::vector<std::string> words(args.begin() + 2, args.end());
    const std::string how = mode();
    if (how == "empty") return 0;
    if (how == "text") {
        out("Error: failed to connect to the easytier daemon (rpc portal 127.0.0.1:15888)\n");
        return 1;
    }
    if (how == "big") {
        std::string big = "[";
        for (int i = 0; i < 400; ++i) big += (i ? "," : "") + std::string(R"({"peer_id":")") + std::to_string(i) + R"(","pad":")" + std::string(32, 'x') + "\"}";
        out(big + "]\n");
        return 0;
    }
    if (how == "flood") {
        const std::string line(4096, 'z');
        for (;;) out(line);
    }
    out(answer(words) + "\n");
    if (how == "hang") {
        for (;;) Sleep(INFINITE);
    }
    return 0;
}
