#pragma once
// An owned, loaded library and lookups of its functions; where the process
// takes system libraries from.
//
// A program that links this unit (RestrictDllSearchToSystem32 does) also gets
// its hooks for MinGW's delay-load helper: a delay-imported library is loaded
// from the system folder only, and a delay-imported library or function that
// the system lacks ends the process with exit code -1 after an ERROR line
// that names it, from whichever thread made the call.

#include <windows.h>

#include <string>

// Makes the system folder the only folder that LoadLibrary and LoadLibraryEx
// search, for libraries named without a path and for the imports of every
// library loaded from now on (SetDefaultDllDirectories with
// LOAD_LIBRARY_SEARCH_SYSTEM32), for the rest of the process. Returns true
// when set; false where the system lacks the call (Vista and 7 without their
// loader update) or the call failed (logged at ERROR), the search order then
// unchanged.
bool RestrictDllSearchToSystem32();

// The LoadLibraryEx flags for loading a system library by its full path in
// the system folder: LOAD_LIBRARY_SEARCH_SYSTEM32 where the system knows the
// LOAD_LIBRARY_SEARCH flags, so the library's own imports come only from the
// system folder; else LOAD_WITH_ALTERED_SEARCH_PATH, so they are looked for
// in the system folder (the library's own) before anywhere else.
DWORD SystemLibraryLoadFlags();

class Dll {
public:
    struct System {};

    // Loads the library at path. Throws TdsError<SysError>
    // "LoadLibraryW(<path>) failed. System error [<code>]".
    explicit Dll(const std::wstring& path);
    // Loads the copy of a system library (by name) from the system folder
    // only, its own imports from there first (SystemLibraryLoadFlags).
    // Throws TdsError<SysError> "LoadLibraryExW(<path>) failed. System error [...]".
    Dll(const std::wstring& name, System);
    ~Dll();
    Dll(const Dll&) = delete;
    Dll& operator=(const Dll&) = delete;

    // The function's address; null when missing and !throwIfMissing, else throws
    // TdsError<SysError> "GetProcAddress(<path>, <name>) failed. System error [...]".
    FARPROC getFunction(const std::string& name, bool throwIfMissing) const;

    template <class Fn>
    Fn getFunction(const std::string& name, bool throwIfMissing) const {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(getFunction(name, throwIfMissing)));
    }

    HMODULE handle() const { return module_; }

private:
    void load(DWORD flags);

    HMODULE module_ = nullptr;
    bool loaded_ = false;
    std::wstring path_;
};
