#include "fake_curl_folder.h"

#include "core/base/state.h"
#include "core/base/text.h"
#include "core/base/win32.h"

void InFakeCurlFolder::SetUp() {
    InTempFolder::SetUp();
    wchar_t here[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, here);
    SetEnvironmentVariableW(L"FAKE_CURL_DIR", here);
    // Unquoted (the build folder has no blanks): downloads run through cmd.exe /c, which strips
    // the outer quotes of a command that holds more than two.
    ltu::curl_path = ltu::wide_to_utf8(program_folder()) + "\\fake_curl.exe";
    ltu::base_url = "https://svc.example";
}

void InFakeCurlFolder::TearDown() {
    SetEnvironmentVariableW(L"FAKE_CURL_DIR", nullptr);
    InTempFolder::TearDown();
}
