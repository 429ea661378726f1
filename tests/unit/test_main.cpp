// The unit tests' entry point: runs the tests, then ends the process as the client ends itself,
// all its threads with it. A thread that a test left running may be inside the heap or a stream
// when the process ends; the libraries' detach would then wait for its lock forever.
#include <windows.h>

#include <cstdio>
#include <iostream>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    return result;
}
