#pragma once
// The console's common forms: the two-line prompt, the one way of reading an answer, the boxes,
// the pages of the web backend with their built-in fallbacks, the help screens, the random
// notice and the e-mail binding offer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/web_backend.h"

namespace ltu {

// "┌──(NAME㉿岚途) - [CONTEXT]" and "└─$" in colour. print_prompt shows users_name (copied
// under temp_key_mutex); print_prompt_as shows the given name, for callers that may not take that
// lock (they hold api_socket_mutex) or that show a fixed text.
void print_prompt(std::string_view context);
void print_prompt_as(std::string_view name, std::string_view context);

// One line of standard input without its line end, as UTF-8; empty when input has ended or cannot
// be read, and from then on. Standard output is flushed first. A line longer than
// console_line_limit bytes keeps its first console_line_limit bytes; the rest is read and dropped.
std::optional<std::string> console_read_line();
constexpr size_t console_line_limit = 4 << 20;

// A typed text that is to reach the service must be well-formed UTF-8: true when it is, otherwise
// prints the refusal and gives false.
bool accept_typed_text(const std::string& text);
extern const std::string typed_text_refusal;


// Blanks the console window and puts the cursor at its top left, as "cls" does, without starting
// a program for it; nothing when standard output is not a console.
void clear_console();

// Box lines, each printed with a line end.
std::string box_top(std::string_view title);
std::string box_row(std::string_view content);
std::string box_bottom();
extern const std::string box_failure_row;
// The fallback box of a page that cannot be had: top border with the title, the failure row, the
// bottom border.
void print_failure_box(std::string_view title);

// One row of the built-in help: word in red, description in green, separated and closed by tabs.
std::string help_row(std::string_view word, std::string_view description, int lead_tabs, int trail_tabs,
                     bool header = false);

// Fetches a page of the web backend and prints it with a line end when it is not empty; true when
// something was printed.
bool show_page(const std::string& path, const QueryParams& params = {});

void show_help();
void show_help_all();
void show_help_additions();
void show_random_notice();
void prompt_email_binding();

// Opens an address in the default browser; the ShellExecuteW result (above 32 on success).
std::intptr_t open_in_browser(const std::string& address);

}  // namespace ltu
