#include "console/console_loop.h"

#include <optional>
#include <string>

#include "console/prompt.h"

namespace ltu {

void console_loop() {
    std::string line;
    for (;;) {
        print_prompt(line);
        std::optional<std::string> read = console_read_line();
        if (!read) break;
        line = *read;
        for (char& c : line) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (line == "exit") break;
    }
}

}  // namespace ltu
