#pragma once
// Seams of ExecProcessAsDesktopUser for tests: the shell that opens the
// shortcut, the folders, the shortcut object, the file-system queries that
// Wine cannot answer as Windows does, and the times the shell gets.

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

// Access list of the shortcut folder: full control for Administrators and
// SYSTEM, read and execute for Users so that the desktop user's shell can
// read the shortcut; protected, so nothing is inherited from the common
// application-data folder (which lets every user create files and folders).
constexpr char kShortcutFolderSddl[] = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FRFX;;;BU)";

struct DesktopUserHooks {
    // Program that opens the shortcut in place of explorer.exe.
    std::function<std::string()> shellProgram;
    // Folder in place of the common application-data folder.
    std::function<std::string()> commonAppDataDir;
    // In place of CoCreateInstance(CLSID_ShellLink).
    std::function<HRESULT(IShellLinkA**)> createShellLink;
    // In place of GetFileAttributesA on the shortcut folder, its parent and
    // the entries inside it. Wine can make no junction, mount point or
    // symbolic link (FSCTL_SET_REPARSE_POINT answers ERROR_NOT_SUPPORTED,
    // CreateSymbolicLink makes nothing), while on Windows any user can turn a
    // folder they own into a mount point (FILE_ATTRIBUTE_REPARSE_POINT) that
    // sends the path elsewhere. Answers INVALID_FILE_ATTRIBUTES with the
    // last error set for a missing entry.
    std::function<DWORD(const std::string& path)> fileAttributes;
    // In place of the owner query of an existing shortcut folder: the
    // owner's SID as text. Wine keeps no file owners and names the current
    // user for every file; on Windows a folder made by an elevated
    // administrator belongs to Administrators (S-1-5-32-544), one made by a
    // service to SYSTEM (S-1-5-18) or TrustedInstaller, and one made by a
    // standard user to that user, who may change its access list at will.
    std::function<std::string(const std::string& path)> ownerSid;
    // Told the folder and the access list (SDDL) it gets whenever the
    // shortcut folder is made or its access list set again: Wine keeps no
    // file access lists to read back.
    std::function<void(const std::string& path, const std::string& sddl)> folderSecured;
    DWORD shellWaitMs = kShellWaitMs;
    DWORD shellOpenGraceMs = kShellOpenGraceMs;
};

// Replaces the hooks (an empty member keeps the real behaviour).
void setDesktopUserHooksForTesting(const DesktopUserHooks& hooks);

// Removes the shortcut that the last launch left for the shell (after its
// time to open it), as the next launch or the end of the process would.
// Queued behind the launches asked for before, and returns once done.
void removePendingDesktopUserShortcut();

}  // namespace executor_internal
