#pragma once
// The console front end's command loop and its Ctrl+C and close handling.
#include "core/base/win32.h"

namespace ltu {

// Shows the help, offers the e-mail binding, then reads one command line after another and runs
// the matching command until the command exit or the end of input; returns 0 then.
int console_loop();

// When api_socket is open: closes it, marks it closed and ends its Winsock reference. The caller
// holds api_socket_mutex.
void close_api_socket();

// Ctrl+C ends the client (after the service link is closed); closing the console window does the
// same without the message. Other console events go to the next handler.
BOOL WINAPI console_ctrl_handler(DWORD event);
void console_signal_handler(int signal_number);

}  // namespace ltu
