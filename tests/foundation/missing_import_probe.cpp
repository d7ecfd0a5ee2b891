// Calls into a delay-imported library that the system lacks, or a
// delay-imported function that a system library lacks, as a launcher on
// Server Core or an older Windows would. Both are imported the way the
// launchers import their libraries (a delay-import library made by dlltool,
// the foundation's loader hooks linked). The command line names the call:
//   library            the absent library's function, on the main thread
//   function           the absent function of a present library
//   library-on-thread  the absent library's function on a thread of its own,
//                      the main thread waiting for it
// Before the call it holds "held.flag" in its temporary folder open as the
// launchers hold their installation lock: shared with nobody, deleted on
// close. Exit code 0 when the call came back (it must not), 2 for another
// command line, 3 when the thread could not be started, 4 when the flag
// could not be made.
#include <windows.h>

#include <cstring>
#include <string>

#include "foundation/dll.h"

extern "C" __declspec(dllimport) void WINAPI TdsAbsentFunction();
extern "C" __declspec(dllimport) void WINAPI TdsAbsentExport();

namespace {

DWORD WINAPI callAbsentLibrary(void*) {
    TdsAbsentFunction();
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    // As the launchers do first: this also links the loader hooks.
    RestrictDllSearchToSystem32();
    char folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH)
        return 4;
    const std::string flag = std::string(folder) + "held.flag";
    HANDLE held = CreateFileA(flag.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return 4;
    if (std::strcmp(commandLine, "library") == 0) {
        TdsAbsentFunction();
        return 0;
    }
    if (std::strcmp(commandLine, "function") == 0) {
        TdsAbsentExport();
        return 0;
    }
    if (std::strcmp(commandLine, "library-on-thread") == 0) {
        HANDLE thread = CreateThread(nullptr, 0, &callAbsentLibrary, nullptr, 0, nullptr);
        if (!thread)
            return 3;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        return 0;
    }
    return 2;
}
