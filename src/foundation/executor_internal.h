#pragma once
// Internals of the executor: the wait that keeps the caller's windows
// answering, and the seams of ExecProcessAsDesktopUser for tests (the shell
// that opens the shortcut, the common data folder, the shortcut object and
// the times the shell gets; the folders' owners, access lists and links come
// through the seams of the held folders, held_folders_internal.h and
// admin_access_internal.h).

#include <windows.h>
#include <shobjidl.h>

#include <functional>
#include <string>

namespace executor_internal {

// How long the call waits for explorer.exe. A shell that is already running
// takes the shortcut over and the explorer.exe we started ends at once; with
// no shell running, the one we started becomes the shell and never ends.
constexpr DWORD kShellWaitMs = 10000;
// How long the shortcut stays after the wait: the running shell opens it on
// its own time, after the explorer.exe we started has ended.
constexpr DWORD kShellOpenGraceMs = 5000;

struct DesktopUserHooks {
    // Program that opens the shortcut in place of explorer.exe.
    std::function<std::string()> shellProgram;
    // Folder in place of the common application-data folder.
    std::function<std::string()> commonAppDataDir;
    // In place of CoCreateInstance(CLSID_ShellLink).
    std::function<HRESULT(IShellLinkA**)> createShellLink;
    DWORD shellWaitMs = kShellWaitMs;
    DWORD shellOpenGraceMs = kShellOpenGraceMs;
};

// Waits for the object while dispatching the calling thread's messages, so
// that its windows (the progress window, a page) keep painting and
// answering. A quit message met meanwhile is taken off the queue: dropped,
// since the caller's loop is not ours to end, or with keepQuit posted again
// once the wait is over, for the loop that the caller returns to.
void waitDispatchingMessages(HANDLE object, bool keepQuit);

// Replaces the hooks (an empty member keeps the real behaviour).
void setDesktopUserHooksForTesting(const DesktopUserHooks& hooks);

// Removes the shortcut that the last launch left for the shell (after its
// time to open it), as the next launch or the end of the process would.
// Queued behind the launches asked for before, and returns once done.
void removePendingDesktopUserShortcut();

}  // namespace executor_internal
