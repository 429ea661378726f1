#pragma once
// Runs a test inside a fresh, empty working folder of its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>

// The folder of the running test program (where test_child.exe is built).
std::wstring program_folder();
// A program built beside the test program, quoted for a command line, as UTF-8.
std::string quoted_program(const std::string& exe_name);

// The memory the test program has committed (what GetProcessMemoryInfo calls PagefileUsage; wine
// reports that one, and no PrivateUsage).
long long committed_bytes();

// Polls the condition every 50 ms for up to `ms`; its last result.
bool wait_until(const std::function<bool()>& condition, int ms = 5000);

// Nothing holds the file open any more (it opens with no sharing at all): the monitor of a
// stopped tunnel or network has let go of its log, which is then whole.
bool file_released(const wchar_t* path);

class InTempFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static std::string read_file(const std::string& path);
    static void write_file(const std::string& path, const std::string& bytes);
private:
    std::wstring previous_;
    std::wstring folder_;
};
