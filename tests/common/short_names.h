#pragma once
// Short (8.3) names in tests: the one an entry has, and what a volume
// without them answers. Header only, for test programs and their helpers.

#include <windows.h>

#include <string>

namespace testutil {

// The short name that the system keeps for the last component of path (an
// entry that exists), as GetShortPathNameA answers it: Wine makes one for
// every name that is no 8.3 name itself, from a hash of the long name
// ("PROG~MPG"), where Windows counts ("PROGRA~1"). "" when the entry has none
// of its own (its long name is an 8.3 name) or cannot be found.
inline std::string shortNameOf(const std::string& path) {
    char buffer[MAX_PATH * 2] = {};
    const DWORD length = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer)
        return "";
    const std::string shortPath(buffer, length);
    const std::string shortName = shortPath.substr(shortPath.rfind('\\') + 1);
    const std::string longName = path.substr(path.rfind('\\') + 1);
    return lstrcmpiA(shortName.c_str(), longName.c_str()) == 0 ? "" : shortName;
}

// What GetShortPathNameW answers on a volume without short names (8.3
// creation off, as on many servers and on ReFS): the long name unchanged.
inline DWORD WINAPI longNameAsShortName(LPCWSTR longPath, LPWSTR shortPath, DWORD capacity) {
    const DWORD length = lstrlenW(longPath);
    if (capacity <= length)
        return length + 1;
    lstrcpyW(shortPath, longPath);
    return length;
}

}  // namespace testutil
