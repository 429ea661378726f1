// Ending the client ends every frp client it started, and what those started in turn.
#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "core/base/child_process.h"
#include "core/base/text.h"
#include "temp_folder.h"

using namespace ltu;

namespace {

class TunnelJob : public InTempFolder {};

// Starts the probe with `argument` and reads its output until it names its frp client and that
// one's child.
struct Probe {
    std::optional<ChildProcess> process;
    DWORD frpc_pid = 0;
    DWORD child_pid = 0;
};

Probe start_probe(const std::wstring& argument) {
    Probe probe;
    SetEnvironmentVariableW(L"LTU_FRPC_STANDIN", L"child");
    UniqueHandle read_end, write_end;
    EXPECT_TRUE(CreatePipe(read_end.out(), write_end.out(), nullptr, 0));
    probe.process = spawn_hidden(L"\"" + program_folder() + L"\\tunnel_job_probe.exe\" " + argument, write_end.get(), true);
    write_end.reset();
    SetEnvironmentVariableW(L"LTU_FRPC_STANDIN", nullptr);
    if (!probe.process) return probe;

    std::string output;
    std::smatch frpc, grandchild;
    const std::regex frpc_re("frpc pid (\\d+)"), child_re("child process started, pid (\\d+)");
    char buf[4096];
    DWORD got = 0;
    while (!(std::regex_search(output, frpc, frpc_re) && std::regex_search(output, grandchild, child_re))) {
        if (!ReadFile(read_end.get(), buf, sizeof(buf), &got, nullptr) || got == 0) {
            ADD_FAILURE() << output;
            return probe;
        }
        output.append(buf, got);
    }
    EXPECT_NE(output.find("reply {\"code\":0"), std::string::npos) << output;
    probe.frpc_pid = static_cast<DWORD>(std::stoul(frpc[1]));
    probe.child_pid = static_cast<DWORD>(std::stoul(grandchild[1]));
    return probe;
}

bool process_ends(DWORD pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (h == nullptr) return true;  // already gone
    bool ended = WaitForSingleObject(h, 5000) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

}  // namespace

TEST_F(TunnelJob, KillingTheClientEndsItsFrpClientsAndTheirChildren) {
    Probe probe = start_probe(L"");
    ASSERT_TRUE(probe.process && probe.child_pid != 0);
    ASSERT_TRUE(TerminateProcess(probe.process->process.get(), 9));
    WaitForSingleObject(probe.process->process.get(), 5000);
    EXPECT_TRUE(process_ends(probe.frpc_pid));
    EXPECT_TRUE(process_ends(probe.child_pid));
}

// The client's own end, asked by two threads at once while the others are in the middle of
// system calls: the process ends, with the code asked for, and its frp clients end with it. A
// thread ended inside a system call could leave the end waiting for good under wine. What was
// asked to be done before the end (the window's tray icon taken away) is done once, by the ending
// thread, while the other threads still run.
TEST_F(TunnelJob, TheClientsOwnEndEndsItWithItsCodeAndItsFrpClientsWithIt) {
    for (int round = 0; round < 5; ++round) {
        DeleteFileW(L"before_end.txt");
        Probe probe = start_probe(L"end");
        ASSERT_TRUE(probe.process && probe.child_pid != 0);
        ASSERT_EQ(WaitForSingleObject(probe.process->process.get(), 60000), WAIT_OBJECT_0) << "round " << round;
        DWORD code = 0;
        ASSERT_TRUE(GetExitCodeProcess(probe.process->process.get(), &code));
        EXPECT_EQ(code, 7u);
        EXPECT_TRUE(process_ends(probe.frpc_pid));
        EXPECT_TRUE(process_ends(probe.child_pid));
        EXPECT_EQ(read_file("before_end.txt"), "others running") << "round " << round;
    }
}
