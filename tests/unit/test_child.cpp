// Test helper started by the runner tests. Arguments are steps done in order:
//   print TEXT   writes TEXT to standard output (\n, \r, \t and \0 escapes are understood)
//   eprint TEXT  the same on standard error
//   sleep MS     pauses
//   exit N       ends with exit code N
//   args ...     writes every argument after it as "[ARG]" and a line feed, and ends
#include <windows.h>

#include <cstdlib>
#include <string>

static std::string unescape(const char* s) {
    std::string out;
    for (; *s; ++s) {
        if (*s == '\\' && s[1]) {
            ++s;
            switch (*s) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case '0': out += '\0'; break;
                default: out += *s;
            }
        } else {
            out += *s;
        }
    }
    return out;
}

static void write_all(DWORD which, const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i += 2) {
        std::string step = argv[i];
        if (step == "args") {
            for (int j = i + 1; j < argc; ++j) write_all(STD_OUTPUT_HANDLE, "[" + std::string(argv[j]) + "]\n");
            return 0;
        }
        if (i + 1 >= argc) break;
        if (step == "print") write_all(STD_OUTPUT_HANDLE, unescape(argv[i + 1]));
        else if (step == "eprint") write_all(STD_ERROR_HANDLE, unescape(argv[i + 1]));
        else if (step == "sleep") Sleep(static_cast<DWORD>(std::atoi(argv[i + 1])));
        else if (step == "exit") return std::atoi(argv[i + 1]);
    }
    return 0;
}
