#pragma once
// A call that might never return (it waits for a thread that died, for a
// launch nobody serves), made so that it fails the test instead of hanging
// the run.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include "common/test_util.h"

namespace testutil {

// Runs call on a thread of its own and returns once it has returned. A call
// still running at the deadline fails the test with failure, at the
// caller's file and line, and ends the test program at once (exit code 3):
// joining the thread would hang the run until CTest's own time-out without a
// word about what hung, and leaving it running would let it use what the
// test frees. call must not throw.
inline void callOnThreadOrEndTest(const std::function<void()>& call, const char* failure,
                                  const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        call();
        returned = true;
    });
    if (!waitFor([&] { return returned.load(); })) {
        ADD_FAILURE_AT(file, line) << failure;
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    caller.join();
}

}  // namespace testutil
