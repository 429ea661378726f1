#pragma once
// Standard output and standard error on a console.

namespace ltu {

// When standard output or standard error is a console, std::cout or std::cerr hands its bytes to
// the console unchanged, which decodes them with the console's output code page (UTF-8 once
// start-up has set it), as the Windows C runtime does. Some C runtimes (wine's) re-encode console
// text with the process's ANSI code page instead, which garbles UTF-8 and escape sequences.
// Redirected streams are left as they are.
void route_console_streams();

}  // namespace ltu
