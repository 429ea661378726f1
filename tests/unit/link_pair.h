#pragma once
// A loopback TCP connection whose client end stands in for api_socket, and the test's server end,
// for tests of the service link without a service.
#include <string>

#include "core/base/win32.h"
#include "temp_folder.h"

// The reply text as the service writes it on the wire: every byte as two lowercase hex digits.
std::string to_hex(const std::string& text);

// Reads from the server end until the bytes form one complete JSON value (or the peer closes, or
// `milliseconds` pass); what was read.
std::string read_request(SOCKET server, int milliseconds = 5000);

// Sends all bytes.
void send_bytes(SOCKET s, const std::string& bytes);

// A fresh working folder and a connected pair: api_socket is the client end. Winsock is started
// twice, as a connected client holds it: once for the test, once for the link, which a close for
// good (the logout) ends with its own WSACleanup.
class WithLink : public InTempFolder {
protected:
    void SetUp() override;
    void TearDown() override;
    SOCKET server = INVALID_SOCKET;
};

// WithLink for a client signed in with the key "k1" (in memory and in lib\key); curl is absent, so
// the help that a logout prints comes from the built-in text.
class WithSignedInLink : public WithLink {
protected:
    void SetUp() override;
    static bool key_file_exists();
};
