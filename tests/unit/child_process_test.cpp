#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/base/child_process.h"
#include "core/base/text.h"
#include "temp_folder.h"

using namespace ltu;

namespace {

std::string child(const std::string& steps) {
    return quoted_program("test_child.exe") + " " + steps;
}

}  // namespace

TEST(ExecCapture, ReturnsOutputWithTrailingSpaceRemoved) {
    struct Case { std::string steps, expected; };
    const Case cases[] = {
        {"print \"ok\\r\\n  \\t\"", "ok"},
        {"print \"\\r\\n\\n\"", ""},
        {"print \"  lead\\nline2\\n\"", "  lead\nline2"},
        {"print out- eprint err", "out-err"},
        {"print \"<HTML>up\"", "<HTML>up"},
        {"print \"x<html>y\"", ""},
        {"print <html>", ""},
        {"print \"ab\\0cd\"", "ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(exec_capture(child(c.steps)), c.expected) << c.steps;
}

TEST(ExecCapture, MissingProgramGivesEmptyText) {
    EXPECT_EQ(exec_capture("Z:\\no\\such\\program.exe --version"), "");
}

TEST(ExecWait, ReturnsTheExitCode) {
    EXPECT_EQ(exec_wait(child("print hi exit 3")), 3);
    EXPECT_EQ(exec_wait(child("exit 0")), 0);
    EXPECT_NE(exec_wait("Z:\\no\\such\\program.exe"), 0);  // cmd.exe ran and said so
}

class ExecWaitInFolder : public InTempFolder {};

TEST_F(ExecWaitInFolder, CommandThatCannotStartGivesMinusOne) {
    // The working folder is searched for cmd.exe before the system folder: a file of that name
    // that is no program there means that nothing can be started.
    write_file("cmd.exe", "not a program");
    EXPECT_EQ(exec_wait("echo x"), -1);
}

// A long-running child started on one thread must not keep another thread's pipe open: each
// quick capture returns as soon as its own child ends, long before the slow child does. The slow
// child lives 15 s, so the bound (10 s) stays clear of the program starts of a loaded machine.
TEST(ExecCapture, ConcurrentRunnersDoNotHoldEachOthersPipes) {
    using clock = std::chrono::steady_clock;
    std::thread slow([] { exec_capture(child("sleep 15000 print slow")); });
    std::chrono::milliseconds worst{0};
    for (int i = 0; i < 20; ++i) {
        auto t0 = clock::now();
        EXPECT_EQ(exec_capture(child("print quick")), "quick");
        worst = std::max(worst, std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - t0));
    }
    slow.join();
    EXPECT_LT(worst.count(), 10000);
}

// The bounded runner gives the output unchanged (no trimming), ends a program that outlives its
// time or floods its output, and reports both as failures rather than partial output.
TEST(ExecCaptureBounded, KeepsOutputAndEndsWhatRunsTooLongOrPrintsTooMuch) {
    auto run = [](const std::string& steps, DWORD limit_ms, size_t max_bytes) {
        return exec_capture_bounded(utf8_to_wide(child(steps)), limit_ms, max_bytes);
    };
    EXPECT_EQ(run("print \"a\\r\\n\" sleep 100 eprint \"b \\n\"", 20000, 100), "a\r\nb \n");
    EXPECT_EQ(run("print 12345678", 20000, 8), "12345678");
    EXPECT_EQ(run("print 123456789", 20000, 8), std::nullopt);
    EXPECT_EQ(exec_capture_bounded(L"Z:\\no\\such\\program.exe", 5000, 100), std::nullopt);

    // Ended at its limit, long before its own minute (the bound leaves a busy machine its starts).
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(run("print early sleep 60000", 500, 100), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
}

// Each argument reaches the program as it was given, whatever it holds, and nothing in it is
// expanded or split: the runner starts the program itself, not a command interpreter.
TEST(CommandLineOf, EveryArgumentArrivesWhole) {
    const std::vector<std::string> args = {
        "plain", "two words", "", "q\"uote", "\"", "trail\\", "trail space\\", "back\\\\\"q", "a\\b\\c",
        "%PATH%", "%LTU_API_HOST%_x", "-Klib\\key", "a&b|c>d^e", "tab\there", "!x!",
    };
    std::vector<std::string> line = {wide_to_utf8(program_folder()) + "\\test_child.exe", "args"};
    line.insert(line.end(), args.begin(), args.end());
    std::string expected;
    for (const std::string& a : args) expected += "[" + a + "]\n";
    const std::optional<std::string> output = exec_capture_bounded(command_line_of(line), 20000, 4096);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(*output, expected);
}

TEST(RunHiddenWait, ReturnsTheExitCodeAndEndsWhatRunsTooLong) {
    const std::string program = wide_to_utf8(program_folder()) + "\\test_child.exe";
    EXPECT_EQ(run_hidden_wait(command_line_of({program, "print", "hi", "exit", "3"}), 20000), 3);
    EXPECT_EQ(run_hidden_wait(command_line_of({"Z:\\no\\such\\program.exe"}), 20000), -1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(run_hidden_wait(command_line_of({program, "sleep", "60000"}), 500), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
}

// exec_capture has a time limit and an output limit of its own as well.
TEST(ExecCapture, EndsWhatRunsTooLongOrPrintsTooMuch) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(exec_capture(child("print early sleep 60000"), 500, 100), "");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    EXPECT_EQ(exec_capture(child("print 123456789"), 20000, 8), "");
}
