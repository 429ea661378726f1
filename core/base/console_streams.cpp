/*
 * Gives std::cout and std::cerr a buffer that passes bytes straight to WriteFile, where single
 * characters and blocks meet in one locked write.
 */
#include "core/base/console_streams.h"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <streambuf>

#include "core/base/win32.h"

namespace ltu {
namespace {

// Unbuffered: every piece goes to the console at once, under a lock, since every thread prints.
class ConsoleBuf : public std::streambuf {
public:
    explicit ConsoleBuf(HANDLE console) : console_(console) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        char byte = traits_type::to_char_type(c);
        return write(&byte, 1) ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override { return write(s, n) ? n : 0; }

private:
    // WriteFile may take less than it is given, hence the loop: 150000 bytes go out as 65536,
    // 65536 and 18928 if each call takes all. Zero bytes written counts as failure, or the loop
    // might never end.
    bool write(const char* s, std::streamsize n) {
        std::lock_guard<std::mutex> lock(mutex_);
        while (n > 0) {
            DWORD written = 0;
            DWORD piece = n > 65536 ? 65536 : static_cast<DWORD>(n);
            if (!WriteFile(console_, s, piece, &written, nullptr) || written == 0) return false;
            s += written;
            n -= written;
        }
        return true;
    }

    HANDLE console_;
    std::mutex mutex_;
};

void route(DWORD which, std::ostream& stream, FILE* c_stream) {
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    // GetConsoleMode fails for a file or pipe, so a redirected stream keeps its own buffer.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return;
    // Text still held by the C stream must come out before bytes that bypass it.
    std::fflush(c_stream);
    static ConsoleBuf* bufs[2] = {};  // live until the process ends
    ConsoleBuf*& buf = bufs[which == STD_OUTPUT_HANDLE ? 0 : 1];
    if (buf == nullptr) buf = new ConsoleBuf(handle);
    stream.rdbuf(buf);
}

}  // namespace

void route_console_streams() {
    route(STD_OUTPUT_HANDLE, std::cout, stdout);
    route(STD_ERROR_HANDLE, std::cerr, stderr);
}

}  // namespace ltu
