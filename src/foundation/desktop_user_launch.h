#pragma once
// Starting a program as the desktop user, not elevated: through a temporary
// shortcut that the user's shell opens. Executor offers these as entry
// points of its own (Executor::ExecProcessAsDesktopUser).

#include <windows.h>

#include <functional>
#include <string>

class DesktopUserLaunch {
public:
    // Starts the program as the desktop user: through a temporary shortcut
    // "<common app data>\Quorvane\tmpinstall\tolvatmp.lnk" opened by the
    // shell (explorer.exe). Only while the shell of this session runs (the
    // shell's window, and its process in this session): explorer.exe started
    // with none running would become the shell itself, with the elevated
    // token, and so would everything opened from it. With none, nothing is
    // made or started, and the call answers ERROR_NOT_FOUND (logged).
    // Quorvane and tmpinstall are real folders, never a link followed
    // (HeldFolders), made with the protected access list; tmpinstall is one
    // that only administrators can write, made anew when the one found is a
    // link or belongs to someone else, and held with Quorvane until the
    // shortcut goes. The launches of the process run one
    // after another, in the order of the calls, on a thread of their own,
    // which waits for the shell up to a bound; the shortcut stays for the
    // running shell to open and is removed, after the shell's time to open
    // it, by the next launch or when the process ends through exit (one that
    // ends through ExitProcess leaves it to the next call). The caller waits
    // for its own launch while dispatching its thread's window messages, so
    // its windows keep answering; a call made meanwhile from one of them
    // queues behind. Returns 0 once the shell was started, a Windows error
    // code (ERROR_NOT_FOUND: no shell of this session), or 1627 (empty path,
    // shortcut not made, a launch that failed on the way). *started is
    // written only when the shell was run.
    static DWORD ExecProcessAsDesktopUser(const std::string& path, const std::string& args, bool* started);

    // The same launch without waiting for it: queued behind the launches
    // asked for before, and done (when given) is told its result, as
    // ExecProcessAsDesktopUser would return it, on the launch thread. Returns
    // 0 once queued, 1627 for an empty path, or the Windows error when it
    // cannot be queued (the process is ending); done is then not called.
    static DWORD ExecProcessAsDesktopUserInBackground(const std::string& path, const std::string& args,
                                                      std::function<void(DWORD result)> done);
};
