#pragma once
// Seams of the relative file calls for tests: Windows' answers where Wine 8
// answers otherwise.
//
// Wine never follows a link at the last name when it makes or removes one,
// and after a folder was swapped for a link under an open handle, it renames
// and removes through that handle by the path it kept at the open (Windows
// acts on the file object). A test stands in for Windows through these, and
// calls the system* functions for every case it does not play itself.

#include <windows.h>

#include <functional>
#include <string>

#include "foundation/relative_files.h"

namespace relative_files_internal {

// The system calls behind relative_files::open, rename and remove.
DWORD systemOpen(const relative_files::OpenRequest& request, ScopedWin32Handle* handle, bool* created);
DWORD systemRename(const relative_files::Entry& entry, HANDLE folder, const std::wstring& newName, bool replace);
DWORD systemRemove(const relative_files::Entry& entry, bool ignoreReadOnly);

// Called in place of the system call, with its arguments (after the name
// was checked), and answered as it answers. nullptr puts the system back.
using OpenHook = std::function<DWORD(const relative_files::OpenRequest&, ScopedWin32Handle*, bool* created)>;
using RenameHook =
    std::function<DWORD(const relative_files::Entry&, HANDLE folder, const std::wstring& newName, bool replace)>;
using RemovalHook = std::function<DWORD(const relative_files::Entry&, bool ignoreReadOnly)>;
void setOpenHookForTesting(OpenHook hook);
void setRenameHookForTesting(RenameHook hook);
void setRemovalHookForTesting(RemovalHook hook);

}  // namespace relative_files_internal
