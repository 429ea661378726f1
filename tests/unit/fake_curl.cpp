// Stands in for curl in the unit tests: "fake_curl.exe ... URL" appends URL to
// %FAKE_CURL_DIR%\urls.log and looks up the file %FAKE_CURL_DIR%\NAME, where NAME is the URL from
// "/service/" on (the whole URL when it has none) with every character but letters and digits
// turned into "_". Without "-o" it prints that file (no file, no output, exit code 0). With
// "-o FILE" it copies it to FILE, or, like curl -f on a missing page, exits with 22.
#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    const char* dir = std::getenv("FAKE_CURL_DIR");
    if (dir == nullptr || argc < 3) return 2;
    std::string url = argv[argc - 1];
    const char* output_file = nullptr;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0) output_file = argv[i + 1];
    }
    std::ofstream(std::string(dir) + "\\urls.log", std::ios::app | std::ios::binary) << url << "\n";
    size_t from = url.find("/service/");
    std::string name = from == std::string::npos ? url : url.substr(from + 9);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    std::ifstream page(std::string(dir) + "\\" + name, std::ios::binary);
    if (!page) return output_file ? 22 : 0;
    std::ostringstream text;
    text << page.rdbuf();
    std::string bytes = text.str();
    if (output_file) {
        std::ofstream(output_file, std::ios::binary | std::ios::trunc) << bytes;
        return 0;
    }
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return 0;
}
