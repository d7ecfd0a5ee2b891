#pragma once
// Seam of the executor for tests: the start of a program with another
// user's token.

#include <windows.h>

#include <functional>
#include <string>

namespace executor_internal {

// Called in place of CreateProcessWithTokenW(token, LOGON_WITH_PROFILE,
// application, commandLine, 0, nullptr, currentDirectory or nullptr when
// empty, startup, process) when Executor starts a program with a token
// (Executor::setToken), with the same answer and last error. Wine here
// starts the program with the caller's own token whatever it is given and
// gives every process the same user, so a test reads the token it is handed
// here. nullptr restores the system call.
using StartWithTokenHook =
    std::function<BOOL(HANDLE token, const std::wstring& application, std::wstring& commandLine,
                       const std::wstring& currentDirectory, STARTUPINFOW* startup, PROCESS_INFORMATION* process)>;
void setStartWithTokenHookForTesting(StartWithTokenHook hook);

}  // namespace executor_internal
