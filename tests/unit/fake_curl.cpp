// Stands in for curl in the console page tests: "fake_curl.exe -s URL" appends URL to
// %FAKE_CURL_DIR%\urls.log and prints the file %FAKE_CURL_DIR%\NAME, where NAME is the URL from
// "/service/" on with every character but letters and digits turned into "_". No file, no output.
#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    const char* dir = std::getenv("FAKE_CURL_DIR");
    if (dir == nullptr || argc < 3) return 2;
    std::string url = argv[argc - 1];
    std::ofstream(std::string(dir) + "\\urls.log", std::ios::app | std::ios::binary) << url << "\n";
    size_t from = url.find("/service/");
    std::string name = from == std::string::npos ? url : url.substr(from + 9);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    std::ifstream page(std::string(dir) + "\\" + name, std::ios::binary);
    if (!page) return 0;
    std::ostringstream text;
    text << page.rdbuf();
    std::string bytes = text.str();
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return 0;
}
