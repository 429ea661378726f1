#pragma once
// A temporary working folder whose update.log catches every log_line of the test, with the
// console kept quiet.
#include <string>
#include <vector>

#include "../temp_folder.h"
#include "core/base/win32.h"

class WithUpdaterLog : public InTempFolder {
protected:
    void SetUp() override;
    void TearDown() override;
    // The messages logged so far, without their time stamps.
    static std::vector<std::string> logged();
};
