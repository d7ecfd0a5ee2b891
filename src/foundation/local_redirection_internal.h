#pragma once
// The test for "<program>.local" on a given program path, for tests.

#include <windows.h>

#include <string>

namespace local_redirection_internal {

// GetFileAttributesW's signature.
using FileAttributesFn = DWORD(WINAPI*)(LPCWSTR path);

// ProgramHasLocalRedirection for a program at modulePath, in place of the
// program's own path (GetModuleFileNameW(NULL): the path the loader started
// it by, to which it appends ".local" for its own test), with attributes in
// place of GetFileAttributesW. Looks for modulePath + ".local" and, where the
// program was started by its short (8.3) name, its long form + ".local".
// Same answers and log lines.
bool hasLocalRedirection(const std::wstring& modulePath, FileAttributesFn attributes = GetFileAttributesW);

// The form of a full path that the file functions take whatever its length:
// "\\?\" before a drive path, "\\?\UNC\" in place of the "\\" of a UNC path;
// a path that has a "\\?\" or "\\.\" prefix, or no drive or server, as it is.
std::wstring longPathForm(const std::wstring& path);

}  // namespace local_redirection_internal
