#include "webconsole/bounded_server.h"

#include <algorithm>
#include <chrono>
#include <charconv>
#include <climits>
#include <cstring>
#include <string>

namespace ltu {
namespace {

// Waits up to the time given for the socket to become readable (or writable).
bool socket_ready(socket_t sock, bool for_write, time_t sec, time_t usec) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(sock, &set);
    timeval limit{static_cast<long>(sec + usec / 1000000), static_cast<long>(usec % 1000000)};
    return select(0, for_write ? nullptr : &set, for_write ? &set : nullptr, nullptr, &limit) > 0;
}

void address_of(socket_t sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    int length = sizeof(addr);
    auto* raw = reinterpret_cast<sockaddr*>(&addr);
    if ((peer ? getpeername(sock, raw, &length) : getsockname(sock, raw, &length)) != 0) return;
    if (addr.ss_family == AF_INET) {
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
    } else {
        return;
    }
    char host[NI_MAXHOST] = {};
    if (getnameinfo(raw, length, host, sizeof(host), nullptr, 0, NI_NUMERICHOST) == 0) ip = host;
}

using Clock = std::chrono::steady_clock;

// A Content-Length as HTTP writes it: decimal digits only, and a value that fits.
bool plain_decimal(const std::string& text, unsigned long long& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// One connection's stream. Unlike the library's own, it lives as long as the connection, so bytes
// read ahead stay for the next request, and it hands the library at most `left` more bytes, and
// none after the part's deadline: past either a read fails, as on a broken connection. It also
// counts what a request's body took, so that the request's end can be told.
class BoundedStream : public httplib::Stream {
public:
    BoundedStream(socket_t sock, time_t read_sec, time_t read_usec, time_t write_sec, time_t write_usec)
        : sock_(sock), read_sec_(read_sec), read_usec_(read_usec), write_sec_(write_sec), write_usec_(write_usec) {}

    // A request begins (its first byte is here): its line and headers follow.
    void begin_head() {
        begin_part(web_request_head_limit, web_request_head_time);
        head_done_ = false;
        chunked_ = false;
        length_unknown_ = false;
        answer_closes_ = false;
        declared_ = 0;
    }
    // The line and the headers are in: what follows is the body that the request declares (a
    // Content-Length, nothing when it has none; its caller refuses a length over the bound). A
    // length that is not a plain decimal number leaves the body's end unknown.
    void begin_body(const httplib::Request& req) {
        begin_part(web_request_body_limit, web_request_body_time);
        head_done_ = true;
        chunked_ = req.has_header("Transfer-Encoding");
        declared_ = 0;
        length_unknown_ = false;
        if (req.has_header("Content-Length")) {
            unsigned long long length = 0;
            length_unknown_ = !plain_decimal(req.get_header_value("Content-Length"), length);
            if (!length_unknown_) declared_ = length;
        }
    }
    bool reading_body() const { return head_done_; }
    // A read was refused for the byte limit.
    bool over() const { return over_; }
    // The request was read exactly to its end: its whole head, and its body to the declared
    // length. A chunked body's end is not tracked here: such a request never counts as ended,
    // nor does one whose length cannot be read.
    bool read_to_end() const {
        return head_done_ && !chunked_ && !length_unknown_ && part_limit_ - left_ == declared_;
    }
    // The answer to the request says that the connection ends.
    void answer_closes(bool closes) { answer_closes_ = closes; }
    bool answer_closes() const { return answer_closes_; }

    // Waits up to `seconds` for the next request to begin.
    bool next_request_within(time_t seconds) const {
        return off_ < size_ || socket_ready(sock_, false, seconds, 0);
    }

    bool is_readable() const override {
        if (off_ < size_) return true;
        // Each wait is the library's read time-out, cut short by the part's deadline.
        auto wait = std::chrono::seconds(read_sec_) + std::chrono::microseconds(read_usec_);
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now());
        if (left < wait) wait = left;
        if (wait.count() <= 0) return false;
        return socket_ready(sock_, false, 0, static_cast<time_t>(wait.count()));
    }
    bool is_writable() const override { return socket_ready(sock_, true, write_sec_, write_usec_); }

    ssize_t read(char* ptr, std::size_t size) override {
        if (left_ == 0) {
            over_ = true;
            return -1;
        }
        if (off_ == size_) {
            if (!is_readable()) return -1;
            int got = recv(sock_, buffer_, sizeof(buffer_), 0);
            if (got <= 0) return got;
            off_ = 0;
            size_ = static_cast<std::size_t>(got);
        }
        std::size_t n = std::min({size, left_, size_ - off_});
        std::memcpy(ptr, buffer_ + off_, n);
        off_ += n;
        left_ -= n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, std::size_t size) override {
        if (!is_writable()) return -1;
        return send(sock_, ptr, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, false, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    void begin_part(std::size_t bytes, std::chrono::seconds time) {
        part_limit_ = left_ = bytes;
        over_ = false;
        deadline_ = Clock::now() + time;
    }

    socket_t sock_;
    time_t read_sec_, read_usec_, write_sec_, write_usec_;
    char buffer_[4096];
    std::size_t off_ = 0;
    std::size_t size_ = 0;
    std::size_t part_limit_ = 0;
    std::size_t left_ = 0;
    bool over_ = false;
    Clock::time_point deadline_{};
    bool head_done_ = false;
    bool chunked_ = false;
    bool length_unknown_ = false;
    bool answer_closes_ = false;
    std::size_t declared_ = 0;
};

// The stream whose request this pool thread is answering.
thread_local BoundedStream* current_stream = nullptr;

// The answer to a request not read to its end is out, but the client may still be sending the
// rest: closing a socket with unread data resets the connection, and the client could lose the
// answer. So the sending side is closed first and what still comes is read and dropped, for at
// most 2 s.
void close_after_unread_rest(socket_t sock) {
    shutdown(sock, SD_SEND);
    const auto until = Clock::now() + std::chrono::seconds(2);
    char sink[16384];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now());
        if (left.count() <= 0 || !socket_ready(sock, false, 0, static_cast<time_t>(left.count()))) break;
        if (recv(sock, sink, sizeof(sink), 0) <= 0) break;
    }
}

}  // namespace

bool declares_oversized_body(const httplib::Request& req) {
    if (!req.has_header("Content-Length")) return false;
    unsigned long long length = 0;
    return !plain_decimal(req.get_header_value("Content-Length"), length) || length > web_request_body_limit;
}

BoundedServer::BoundedServer() {
    set_payload_max_length(web_request_body_limit);
    set_post_routing_handler(nullptr);
}

BoundedServer& BoundedServer::set_post_routing_handler(Handler handler) {
    // The given handler has the last word on the answer's headers; whatever it leaves is what is
    // written, so an answer that says "Connection: close" is known here.
    httplib::Server::set_post_routing_handler(
        [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
            if (handler) handler(req, res);
            if (current_stream) current_stream->answer_closes(res.get_header_value("Connection") == "close");
        });
    return *this;
}

bool BoundedServer::body_over_limit() {
    return current_stream && current_stream->reading_body() && current_stream->over();
}

bool BoundedServer::request_left_unread() { return current_stream && !current_stream->read_to_end(); }

bool BoundedServer::process_and_close_socket(socket_t sock) {
    // A reply's head and body are two sends: with Nagle's algorithm the body would wait for the
    // client's delayed acknowledgement of the head on every request of a kept connection.
    const BOOL no_delay = TRUE;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof(no_delay));

    BoundedStream stream(sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_, write_timeout_usec_);
    bool ret = false;
    bool rest_unread = false;
    for (std::size_t count = keep_alive_max_count_; count > 0 && svr_sock_ != INVALID_SOCKET; --count) {
        if (!stream.next_request_within(keep_alive_timeout_sec_)) break;
        stream.begin_head();
        bool closed = false;
        current_stream = &stream;
        ret = process_request(stream, count == 1, closed, [&](httplib::Request& req) {
            stream.begin_body(req);
            if (declares_oversized_body(req)) {
                // Answered without reading it (web_pre_routing): no "100 Continue" that would
                // invite the client to send it, and the answer says the connection ends.
                req.headers.erase("Expect");
                req.headers.erase("Connection");
                req.set_header("Connection", "close");
            }
        });
        current_stream = nullptr;
        // Whatever was not read of this request must never be taken for the next one.
        if (!stream.read_to_end()) {
            rest_unread = true;
            break;
        }
        // An answer that says the connection ends is the last one on it.
        if (!ret || closed || stream.answer_closes()) break;
    }
    if (rest_unread) close_after_unread_rest(sock);
    shutdown(sock, SD_BOTH);
    closesocket(sock);
    return ret;
}

}  // namespace ltu
