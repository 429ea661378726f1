// Ending the client ends every frp client it started, and what those started in turn.
#include <gtest/gtest.h>

#include <regex>

#include "core/base/child_process.h"
#include "core/base/text.h"
#include "temp_folder.h"

using namespace ltu;

namespace {

class TunnelJob : public InTempFolder {};

bool process_ends(DWORD pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (h == nullptr) return true;  // already gone
    bool ended = WaitForSingleObject(h, 5000) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

}  // namespace

TEST_F(TunnelJob, KillingTheClientEndsItsFrpClientsAndTheirChildren) {
    SetEnvironmentVariableW(L"LTU_FRPC_STANDIN", L"child");
    UniqueHandle read_end, write_end;
    ASSERT_TRUE(CreatePipe(read_end.out(), write_end.out(), nullptr, 0));
    auto probe = spawn_hidden(L"\"" + program_folder() + L"\\tunnel_job_probe.exe\"", write_end.get(), true);
    write_end.reset();
    SetEnvironmentVariableW(L"LTU_FRPC_STANDIN", nullptr);
    ASSERT_TRUE(probe.has_value());

    std::string output;
    std::smatch frpc, grandchild;
    const std::regex frpc_re("frpc pid (\\d+)"), child_re("child process started, pid (\\d+)");
    char buf[4096];
    DWORD got = 0;
    while (!(std::regex_search(output, frpc, frpc_re) && std::regex_search(output, grandchild, child_re))) {
        ASSERT_TRUE(ReadFile(read_end.get(), buf, sizeof(buf), &got, nullptr) && got > 0) << output;
        output.append(buf, got);
    }
    ASSERT_NE(output.find("reply {\"code\":0"), std::string::npos) << output;
    const DWORD frpc_pid = static_cast<DWORD>(std::stoul(frpc[1]));
    const DWORD child_pid = static_cast<DWORD>(std::stoul(grandchild[1]));

    ASSERT_TRUE(TerminateProcess(probe->process.get(), 9));
    WaitForSingleObject(probe->process.get(), 5000);
    EXPECT_TRUE(process_ends(frpc_pid));
    EXPECT_TRUE(process_ends(child_pid));
}
