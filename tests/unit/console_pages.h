#pragma once
// Console pages come from fake_curl.exe, which serves files of the test's own folder.
#include <gtest/gtest.h>

#include <string>

#include "core/base/state.h"
#include "core/base/win32.h"
#include "temp_folder.h"

class ConsolePages : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        wchar_t here[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, here);
        SetEnvironmentVariableW(L"FAKE_CURL_DIR", here);
        ltu::curl_path = quoted_program("fake_curl.exe");
        ltu::base_url = "https://svc.example";
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"FAKE_CURL_DIR", nullptr);
        InTempFolder::TearDown();
    }
    static void page(const std::string& name, const std::string& text) { write_file(name, text); }
    static std::string fetched() { return read_file("urls.log"); }

    static std::string run(void (*screen)()) {
        testing::internal::CaptureStdout();
        screen();
        return testing::internal::GetCapturedStdout();
    }
};
