#pragma once
// Seams of the held folders for tests: the system queries whose answers Wine
// gives unlike Windows, and the moment right after a chain is held.

#include <windows.h>

#include <functional>
#include <string>

class HeldFolders;

namespace held_folders_internal {

// Called in place of GetFileInformationByHandle on every file and folder this
// component opens, with the same answer and last error. Windows opens a link
// itself under FILE_OPEN_REPARSE_POINT and shows its attributes with
// FILE_ATTRIBUTE_REPARSE_POINT; Wine follows a Unix link whatever the flag
// and answers the target's facts, so a test says which handle is a link.
// nullptr restores the system call.
void setFileFactsHookForTesting(std::function<BOOL(HANDLE, BY_HANDLE_FILE_INFORMATION*)> hook);

// Called in place of GetFinalPathNameByHandleW (normalised, with its drive
// letter) wherever this component reads a handle's final path: true and the
// path, or false with the last error set. Windows answers by the file
// object's own name; Wine by the Unix path it kept at the open, looked up
// again through whatever link stands on it now, so after a folder was
// swapped for a link a test answers as Windows would. nullptr restores the
// system call.
void setFinalPathHookForTesting(std::function<bool(HANDLE, std::wstring*)> hook);

// Told the folder and the security (SDDL) it gets whenever a held level is
// made with the protected list (kProtectedFolderSddl, with its owner; the
// list alone where the token may not assign that owner) or has the list set
// again (kProtectedFolderListSddl: it keeps its owner): Wine keeps no file
// access lists to read back. nullptr stops it.
void setProtectionObserverForTesting(std::function<void(const std::string& path, const std::string& sddl)> observer);

// Called with every chain right after all of it is held (a chain without
// levels too: the folder of a log), before HeldFolders::open answers: on Windows the owner of a held
// folder may make it a mount point in place from then on, and a test does
// its like here (Wine lets it rename a held folder away and put a link at
// its name). nullptr stops it.
void setChainHeldHookForTesting(std::function<void(const HeldFolders&)> hook);

// Called in place of GetDriveTypeA for the root of a chain that must be a
// local volume's root. A drive that Windows maps to a share answers
// DRIVE_REMOTE there; Wine here has no network drives. nullptr restores the
// system call.
void setDriveTypeHookForTesting(std::function<UINT(const std::string& root)> hook);

// Called in place of QueryDosDeviceW for the drive letter of the root of a
// chain that must be a local volume's root: ERROR_SUCCESS and the first
// target, or the Windows error. Windows answers "\??\<folder>" for a drive
// letter that subst made to name a folder; Wine makes no such device for a
// drive it is given in the prefix (a test that made one there would also
// change, for about a second, how Wine names every path below its target).
// nullptr restores the system call.
void setDosDeviceHookForTesting(std::function<DWORD(const std::string& root, std::wstring* target)> hook);

// Called with a held level's path right after it was judged to need the
// protected list set again, before it is set: on Windows the owner of the
// empty folder may make it a mount point in place then, and a test does its
// like here (Wine lets it rename the held folder away and put a link at its
// name). nullptr stops it.
void setBeforeProtectionHookForTesting(std::function<void(const std::string& path)> hook);

}  // namespace held_folders_internal
