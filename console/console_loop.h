#pragma once

namespace ltu {

// The console's command loop: reads one line of standard input per command until the command
// exit or the end of input.
void console_loop();

}  // namespace ltu
