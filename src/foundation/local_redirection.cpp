#include "foundation/local_redirection.h"

#include <windows.h>

#include <vector>

#include "foundation/ansi_path.h"
#include "foundation/local_redirection_internal.h"
#include "foundation/logger.h"
#include "foundation/sys_info.h"
#include "foundation/system_error_text.h"
#include "foundation/tstrings.h"

// Windows documents that a ".local" beside a program with a manifest is
// ignored. Yet elevated programs have been made to take common controls from
// "<program>.local\<assembly folder>\", and the folder of a downloaded
// program is its user's: the launchers refuse to run beside one at all.
// Everything here is kernel32 or the logger, which loads no library either.

namespace {

const char kFunction[] = "ProgramHasLocalRedirection";
const wchar_t kLocal[] = L".local";
const wchar_t kVerbatim[] = L"\\\\?\\";
const wchar_t kVerbatimUnc[] = L"\\\\?\\UNC\\";

bool startsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.compare(0, wcslen(prefix), prefix) == 0;
}

// The path as a user would write it, for the log.
std::wstring withoutVerbatimPrefix(const std::wstring& path) {
    if (startsWith(path, kVerbatimUnc))
        return L"\\\\" + path.substr(wcslen(kVerbatimUnc));
    if (startsWith(path, kVerbatim))
        return path.substr(wcslen(kVerbatim));
    return path;
}

// The log speaks the ANSI code page; a name outside it is given by its short
// name, else in UTF-8.
std::string printable(const std::wstring& path) {
    std::string text;
    if (SystemPathToAnsi(path, text))
        return text;
    try {
        return tstrings::toUtf8(path);
    } catch (const std::exception&) {
        return "<a path with malformed UTF-16>";
    }
}

// The long form of a program path started by its short name; empty when it
// cannot be had (the test of the path as given still stands).
std::wstring longForm(const std::wstring& path) {
    // The "\\?\" form only where the length needs it: Wine leaves a short
    // name behind that prefix as it is.
    const std::wstring query = path.size() < MAX_PATH ? path : local_redirection_internal::longPathForm(path);
    std::vector<wchar_t> buffer(MAX_PATH);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD n = GetLongPathNameW(query.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return std::wstring();
        if (n < buffer.size())
            return withoutVerbatimPrefix(std::wstring(buffer.data(), n));
        buffer.resize(n);
    }
    return std::wstring();
}

}  // namespace

namespace local_redirection_internal {

std::wstring longPathForm(const std::wstring& path) {
    if (startsWith(path, kVerbatim) || startsWith(path, L"\\\\.\\"))
        return path;
    if (startsWith(path, L"\\\\"))
        return kVerbatimUnc + path.substr(2);
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\')
        return kVerbatim + path;
    return path;
}

bool hasLocalRedirection(const std::wstring& modulePath, FileAttributesFn attributes) {
    // The loader appends ".local" to the path it was given, which is the
    // short name where the program was started by it; a name in either form
    // counts.
    std::vector<std::wstring> names{modulePath + kLocal};
    const std::wstring longPath = longForm(modulePath);
    if (!longPath.empty() && longPath != modulePath)
        names.push_back(longPath + kLocal);
    for (const std::wstring& name : names) {
        // A file or a folder, a link too (the attributes are the link's own):
        // the old form of the redirection is an empty file, the new one a
        // folder.
        if (attributes(longPathForm(name).c_str()) != INVALID_FILE_ATTRIBUTES) {
            TDS_LOG_ERROR(kFunction, "%s is beside the program: libraries could be taken from it. Exiting installer.",
                          printable(name).c_str());
            return true;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            continue;
        // Denied access or a sharing violation: something is there, and the
        // loader, asking with the same rights, may well see it.
        TDS_LOG_ERROR(kFunction, "%s failed with %s: %s may be beside the program. Exiting installer.",
                      "GetFileAttributesW", formatSystemError(error).c_str(), printable(name).c_str());
        return true;
    }
    return false;
}

}  // namespace local_redirection_internal

bool ProgramHasLocalRedirection() {
    try {
        std::wstring modulePath;
        try {
            modulePath = SysInfo::getProcessModulePathW();
        } catch (const std::exception&) {
            TDS_LOG_ERROR(kFunction, "The program's own path cannot be read: a .local beside it cannot be ruled out. "
                                     "Exiting installer.");
            return true;
        }
        return local_redirection_internal::hasLocalRedirection(modulePath);
    } catch (...) {
        // Out of memory at the very start: nothing has run yet, stopping
        // costs nothing.
        return true;
    }
}
