#pragma once
// Seams of the launch as the desktop user for tests: the session's shell
// that is looked for, the program that opens the shortcut, the common data
// folder, the shortcut object and the times the shell and the end of the
// process get. The folders' owners, access lists and links come through the
// seams of the held folders (held_folders_internal.h,
// admin_access_internal.h, relative_files_internal.h).

#include <windows.h>
#include <shobjidl.h>

#include <functional>
#include <string>

namespace desktop_user_launch_internal {

// How long a launch waits for explorer.exe. It is started only while the
// session's shell runs (one started with none running would become the
// shell, with the elevated token), which takes the shortcut over, and the
// explorer.exe we started then ends at once. One that outlives the wait is
// left running.
constexpr DWORD kShellWaitMs = 10000;
// How long the shortcut stays after the wait: the running shell opens it on
// its own time, after the explorer.exe we started has ended.
constexpr DWORD kShellOpenGraceMs = 5000;
// What the end of the process gives the launches still queued, beyond one
// launch's own times (the last shortcut's time to open, the wait for the
// shell, its own shortcut's time).
constexpr DWORD kFinishSlackMs = 60000;

struct DesktopUserHooks {
    // In place of GetShellWindow and GetWindowThreadProcessId: the process
    // of the shell's window, 0 when there is none. Windows gives every
    // interactive session its shell's window; Wine here gives none, so a
    // test that launches gives one through this.
    std::function<DWORD()> shellWindowProcess;
    // In place of OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION) on the
    // shell's process (null with the last error set), whose token what is
    // started then runs with. Windows refuses it where the process's access
    // list does not let this token in (ERROR_ACCESS_DENIED); Wine here opens
    // every process.
    std::function<HANDLE(DWORD processId)> openShellProcess;
    // In place of ProcessIdToSessionId (false with the last error set): the
    // session of a process. Wine here runs every process in one session.
    std::function<BOOL(DWORD processId, DWORD* sessionId)> processSession;
    // Program that opens the shortcut in place of explorer.exe.
    std::function<std::string()> shellProgram;
    // Folder in place of the common application-data folder.
    std::function<std::string()> commonAppDataDir;
    // In place of CoCreateInstance(CLSID_ShellLink).
    std::function<HRESULT(IShellLinkA**)> createShellLink;
    DWORD shellWaitMs = kShellWaitMs;
    DWORD shellOpenGraceMs = kShellOpenGraceMs;
    DWORD finishSlackMs = kFinishSlackMs;
};

// Replaces the hooks (an empty member keeps the real behaviour).
void setDesktopUserHooksForTesting(const DesktopUserHooks& hooks);

// Removes the shortcut that the last launch left for the shell (after its
// time to open it), as the next launch or the end of the process would,
// once the launches asked for before are served. Never from the launch
// thread (a done callback).
void removePendingDesktopUserShortcut();

}  // namespace desktop_user_launch_internal
