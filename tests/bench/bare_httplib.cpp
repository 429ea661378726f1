// The yardstick of the web console benchmark: cpp-httplib with nothing of the client's, built by
// the same toolchain and run under the same wine. It serves ./web/ at "/" and answers
// /get_frp_tunnel_list with the console's 401 reply and /update_status with an idle state from
// plain routes, on a pool of as many threads as the console has. Usage: bare_httplib PORT
#include <cstdlib>

#include <httplib.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    httplib::Server server;
    if (!server.set_mount_point("/", "./web/")) return 1;
    server.Get("/get_frp_tunnel_list", [](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
        res.set_content("{\"code\":-401,\"msg\":\"未登录或登录已失效，请先登录\"}", "application/json");
    });
    server.Get("/update_status", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"client_version\":\"1.5.6\",\"code\":0,\"phase\":\"idle\",\"update_log\":\"\","
                        "\"updating\":false,\"version\":\"\"}",
                        "application/json");
    });
    server.new_task_queue = [] { return new httplib::ThreadPool(100); };
    return server.listen("127.0.0.1", std::atoi(argv[1])) ? 0 : 1;
}
