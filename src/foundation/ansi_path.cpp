#include "foundation/ansi_path.h"

#include <windows.h>

#include <vector>

#include "foundation/ansi_path_internal.h"
#include "foundation/tstrings.h"

namespace {

DWORD WINAPI systemShortPathName(LPCWSTR longPath, LPWSTR shortPath, DWORD capacity) {
    return GetShortPathNameW(longPath, shortPath, capacity);
}

ansi_path_internal::ShortPathNameFn gShortPathName = systemShortPathName;

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The short name of an existing file or folder; false when the system has
// none to give (the path is missing, or the call fails).
bool shortPathOf(const std::wstring& path, std::wstring& out) {
    const DWORD needed = gShortPathName(path.c_str(), nullptr, 0);
    if (needed == 0)
        return false;
    std::vector<wchar_t> buffer(needed + 1);
    const DWORD length = gShortPathName(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size())
        return false;
    out.assign(buffer.data(), length);
    return true;
}

}  // namespace

namespace ansi_path_internal {
void setShortPathNameForTesting(ShortPathNameFn function) {
    gShortPathName = function ? function : systemShortPathName;
}
}  // namespace ansi_path_internal

bool SystemPathToAnsi(const std::wstring& path, std::string& out) {
    if (tstrings::toAcpExact(path, out))
        return true;
    // GetShortPathNameW answers only for what exists: walk up to the nearest
    // existing folder and keep what lies below it as written.
    std::wstring existing = path;
    std::wstring tail;
    while (!existing.empty() && isSeparator(existing.back())) {
        tail.insert(tail.begin(), existing.back());
        existing.pop_back();
    }
    for (;;) {
        std::wstring shortPath;
        if (shortPathOf(existing, shortPath))
            return tstrings::toAcpExact(shortPath + tail, out);
        if (GetFileAttributesW(existing.c_str()) != INVALID_FILE_ATTRIBUTES)
            return false;
        size_t cut = existing.find_last_of(L"\\/");
        if (cut == std::wstring::npos || cut == 0)
            return false;
        // The parent of "C:\x" is the drive's root "C:\", not "C:" (the
        // drive's current folder).
        const bool driveRoot = cut == 2 && existing[1] == L':';
        const size_t keep = driveRoot ? cut + 1 : cut;
        tail.insert(0, existing.substr(keep));
        existing.erase(keep);
    }
}
