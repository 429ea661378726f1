#pragma once
// The local web console: an HTTP server inside the client on port 5588 that serves the page files
// of web\ and answers the page's GET routes with JSON.
#include <atomic>
#include <mutex>
#include <string_view>

namespace ltu {

constexpr int web_port = 5588;
constexpr int web_worker_threads = 100;
extern const char* const web_root_dir;  // "./web/", mounted at "/"

// True when the program starts; the window thread clears it before it starts its own server, so
// only the modes without the window open the default browser.
extern std::atomic<bool> open_browser_on_start;

// Held for their whole handler by the routes that drive the service, tunnels' creation and
// deletion, networks, rooms and updates; serialises them across every server in the process.
extern std::mutex web_api_mutex;
// Taken and released by the server's logger alone.
extern std::mutex web_log_mutex;

// The path is one of the routes registered on the server, byte for byte (no query).
bool is_web_route(std::string_view path);

// Set by the window thread before it starts its server: the window shows that server's console, so
// once it has ended (its port was taken) no later call tries again.
extern std::atomic<bool> web_console_kept_for_window;

// The process's one web console server. The first call builds the server on
// web_listen_address() port 5588 and runs it on the calling thread; it blocks while it listens.
// A call while it runs binds nothing: it waits for that server's end (opening the browser first
// when open_browser_on_start is set). A call after it ended (web\ missing, port taken) builds a new
// one, unless web_console_kept_for_window is set: it then returns the ended server's result. Each
// returns 1 when web\ cannot be mounted or the address cannot be bound, 0 when listening ends.
int ltu_web_ui();

// True once the server has failed to bind its address (the port is taken).
bool web_console_bind_failed();

}  // namespace ltu
