#pragma once
// How delay-imported system libraries are loaded, for tests; the lookup of
// kernel32's newer functions, for the start-up steps of foundation.

#include <windows.h>

#include <string>

namespace dll_internal {

// One LoadLibraryExW call: the file it gets and its flags.
struct LoadPlan {
    std::wstring file;
    DWORD flags = 0;
};

// How a library that the program delay-imports by bare name is loaded:
// - where the system knows the LOAD_LIBRARY_SEARCH flags: by name with
//   LOAD_LIBRARY_SEARCH_SYSTEM32. The loader applies the manifest's
//   side-by-side redirection to a bare name before it searches, so common
//   controls 6 still come from the side-by-side store; nothing but the
//   system folder is searched, for the library and its imports;
// - elsewhere, a name that the process's activation context redirects
//   (common controls, through the manifest): by name without flags, the
//   loader takes it from the side-by-side store;
// - elsewhere: by its full path in systemDir with
//   LOAD_WITH_ALTERED_SEARCH_PATH.
LoadPlan delayLoadPlan(const std::wstring& name, bool searchFlagsAvailable, bool redirectedByManifest,
                       const std::wstring& systemDir);

// Loads a delay-imported library (a bare ANSI name) by delayLoadPlan for
// this system and process. Returns the module, or null with the last error
// set.
HMODULE loadDelayImported(const char* name);

// The address of kernel32's export name; null where this system's kernel32
// lacks it (GetProcAddress's last error set). Loads nothing: kernel32 is in
// every process from its start.
FARPROC kernel32Function(const char* name);

// Whether this system knows the LOAD_LIBRARY_SEARCH flags: the documented
// test is that kernel32 exports AddDllDirectory.
bool searchFlagsAvailable();

}  // namespace dll_internal
