#pragma once
// Entries opened, made, renamed and removed relative to a folder that is
// held open, never by a path.
//
// A path is looked up again at every call, through whatever stands on it
// then: a folder made a mount point in place, a link put at the last name
// (even one that leads nowhere, which a create would make). A name relative
// to an open folder handle is looked up from that folder object itself, and
// with FILE_OPEN_REPARSE_POINT a link at the name is opened as the link. The
// system's own calls for that are ntdll's (NtCreateFile with
// OBJECT_ATTRIBUTES.RootDirectory, NtSetInformationFile); they are bound at
// run time and their NTSTATUS turned into a Windows error here, once.

#include <windows.h>

#include <string>

#include "foundation/handle_release.h"

namespace relative_files {

// Whether name is one component: not empty, not "." or "..", and without a
// separator, a stream colon or a wildcard. Every call below refuses any other
// name with ERROR_INVALID_NAME before it reaches the system.
bool isOneComponent(const std::wstring& name);

// What to open or make, and how.
struct OpenRequest {
    HANDLE folder = nullptr;            // the open folder that name is in
    std::wstring name;                  // one component
    ACCESS_MASK access = 0;             // SYNCHRONIZE and FILE_READ_ATTRIBUTES are always added
    ULONG share = 0;                    // FILE_SHARE_*
    ULONG disposition = FILE_OPEN;      // FILE_OPEN, FILE_CREATE or FILE_OPEN_IF
    ULONG options = 0;                  // FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE, FILE_DELETE_ON_CLOSE
    ULONG attributes = FILE_ATTRIBUTE_NORMAL;  // of what is made
    PSECURITY_DESCRIPTOR security = nullptr;   // of what is made; null inherits the folder's
};

// NtCreateFile of the request's name relative to its folder, always with
// FILE_OPEN_REPARSE_POINT (a link at the name is opened as the link, never
// followed, and FILE_CREATE fails on it as on any entry there) and for
// synchronous use (ReadFile and WriteFile work as on a CreateFile handle).
// Answers ERROR_SUCCESS, *handle and, when given, *created (whether the
// call made the entry); or the Windows error (ERROR_FILE_EXISTS for a name
// taken under FILE_CREATE, ERROR_DIRECTORY for a folder asked for where
// something else stands) with both untouched.
DWORD open(const OpenRequest& request, ScopedWin32Handle* handle, bool* created = nullptr);

// An entry open with DELETE access, and where it was opened: the folder and
// the name it has there.
struct Entry {
    HANDLE handle = nullptr;
    HANDLE folder = nullptr;
    std::wstring name;
};

// Renames the entry to newName in folder (NtSetInformationFile with
// FileRenameInformation and RootDirectory folder: Windows looks the new name
// up from the folder object, never by a path). Without replace, a name
// already taken fails with ERROR_FILE_EXISTS. Answers ERROR_SUCCESS or the
// Windows error; nothing is renamed on failure.
DWORD rename(const Entry& entry, HANDLE folder, const std::wstring& newName, bool replace);

// Marks the entry that the handle is open on for removal when its last
// handle closes (FileDispositionInformation): a link opened as itself goes
// as the link. With ignoreReadOnly the entry goes although it is read-only,
// its attributes left as they are (FileDispositionInformationEx with
// FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE, Windows 10 1809 and
// later); where the system lacks that, the call fails with the system's
// error and nothing changes. Answers ERROR_SUCCESS or the Windows error.
DWORD remove(const Entry& entry, bool ignoreReadOnly);

// The Windows error for an NTSTATUS: RtlNtStatusToDosError's, except that a
// name already taken is ERROR_FILE_EXISTS, as CreateFile answers it for
// CREATE_NEW.
DWORD errorOf(LONG status);

}  // namespace relative_files
