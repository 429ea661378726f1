#pragma once
// Console pages come from fake_curl.exe, which serves files of the test's own folder.
#include <gtest/gtest.h>

#include <string>

#include "fake_curl_folder.h"

class ConsolePages : public InFakeCurlFolder {
protected:
    static void page(const std::string& name, const std::string& text) { write_file(name, text); }
    static std::string fetched() { return read_file("urls.log"); }

    static std::string run(void (*screen)()) {
        testing::internal::CaptureStdout();
        screen();
        return testing::internal::GetCapturedStdout();
    }
};
