#pragma once
#include "temp_folder.h"

// A temporary folder whose files fake_curl.exe serves as the web backend's pages (see
// fake_curl.cpp): curl_path names it, base_url is https://svc.example.
class InFakeCurlFolder : public InTempFolder {
protected:
    void SetUp() override;
    void TearDown() override;
};
