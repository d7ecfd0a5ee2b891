#pragma once
// Starting a program as the desktop user, not elevated: through a temporary
// shortcut that this session's running shell opens. Executor offers these
// as entry points of its own (Executor::ExecProcessAsDesktopUser). Why it
// works this way is told in desktop_user_launch.cpp.

#include <windows.h>

#include <functional>
#include <string>

class DesktopUserLaunch {
public:
    // Starts the program as the desktop user through the shortcut
    // "<common app data>\Quorvane\tmpinstall\tolvatmp.lnk", made in folders
    // that only administrators may change, and waits for the launch while
    // dispatching the calling thread's window messages. Never starts a
    // shell: with none running in this session nothing is made or started.
    // The shell program runs with a copy of the token of the shell's
    // process, never with this process's; where that token cannot be taken
    // nothing is made or started either.
    // Returns 0 once the shell was started, else the Windows error, logged
    // once (ERROR_NOT_FOUND: no shell of this session;
    // ERROR_OPERATION_ABORTED: the process was ending; 1627: empty path or a
    // failure without a code of its own). *started is written only when the
    // shell was run.
    static DWORD ExecProcessAsDesktopUser(const std::string& path, const std::string& args, bool* started);

    // The same launch without waiting for it, queued behind those asked for
    // before; done (when given) is told the result on the launch thread, or
    // ERROR_OPERATION_ABORTED when the end of the process gives up on it.
    // Returns 0 once queued, 1627 for an empty path, or the Windows error when
    // it cannot be queued (the process is ending); done is then not called.
    static DWORD ExecProcessAsDesktopUserInBackground(const std::string& path, const std::string& args,
                                                      std::function<void(DWORD result)> done);
};
