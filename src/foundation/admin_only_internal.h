#pragma once
// Seams of the administrators' objects for tests: the system queries whose
// answers Wine gives unlike Windows.

#include <windows.h>
#include <accctrl.h>

#include <functional>
#include <string>

namespace admin_only_internal {

// Called in place of GetFileInformationByHandle on every file and folder this
// component opens, with the same answer and last error. Windows opens a link
// itself under FILE_FLAG_OPEN_REPARSE_POINT and shows its attributes with
// FILE_ATTRIBUTE_REPARSE_POINT; Wine follows a Unix link whatever the flag
// and answers the target's facts, so a test says which handle is a link.
// nullptr restores the system call.
void setFileFactsHookForTesting(std::function<BOOL(HANDLE, BY_HANDLE_FILE_INFORMATION*)> hook);

// Called in place of SetFileInformationByHandle(FileDispositionInfo) when an
// entry is removed through its handle, with the same answer and last error.
// On Windows a handle opened on a link with FILE_FLAG_OPEN_REPARSE_POINT
// removes the link itself; under Wine the same call removes what a Unix link
// points to, so a test that says a handle is a link removes the link here as
// Windows would. nullptr restores the system call.
void setRemovalHookForTesting(std::function<BOOL(HANDLE)> hook);

// Stands in for GetSecurityInfo(object, type, OWNER and DACL information):
// answers ERROR_SUCCESS and a descriptor that the caller frees with
// LocalFree, or an error code. Wine keeps no access lists and reports every
// file and folder as owned by its user, so tests answer the descriptor of
// their case here. nullptr puts the real query back.
using SecurityQuery = std::function<DWORD(HANDLE object, SE_OBJECT_TYPE type, PSECURITY_DESCRIPTOR* descriptor)>;
void setSecurityQueryForTesting(SecurityQuery query);

// Told the folder and the access list (SDDL) it gets whenever a held level
// is made with the protected list or has it set again: Wine keeps no file
// access lists to read back. nullptr stops it.
void setProtectionObserverForTesting(std::function<void(const std::string& path, const std::string& sddl)> observer);

}  // namespace admin_only_internal
