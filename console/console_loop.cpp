#include "console/console_loop.h"

#include <iostream>
#include <string>

namespace ltu {

void console_loop() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "exit") break;
    }
}

}  // namespace ltu
