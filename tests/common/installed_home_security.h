#pragma once
// Windows' answers to the owner and access-list query for an installed
// product's home. Wine keeps no file access lists and answers every file and
// folder as owned by its user with full access for that user, so under Wine
// every home counts as one that others may change; these stand for what
// Windows answers for a home under Program Files, and for the homes it
// refuses. Header only: a test launcher links it without the test framework.

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <utility>
#include <vector>

#include "common/text_conversion.h"
#include "foundation/admin_access_internal.h"

namespace testutil {

// A folder or file under Program Files as Windows lists it: owned by the
// Administrators group; full control for Administrators and SYSTEM, read and
// execute for Users.
constexpr char kAdministratorsOnlySddl[] = "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FRFX;;;BU)";
// What a home made directly under a drive's root inherits from it: the same
// owner, and modify (0x1301bf) for every authenticated user.
constexpr char kUsersMayChangeSddl[] = "O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1301bf;;;AU)";
// A drive's root as Windows lists it: an administrative owner; full control
// for Administrators and SYSTEM, read and execute for Users; modify for
// authenticated users only on what is made inside, and on the root itself
// only the right to add folders (FILE_ADD_SUBDIRECTORY).
constexpr char kDriveRootSddl[] =
    "O:SYD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;0x1301bf;;;AU)(A;;0x4;;;AU)";

// The final path of the file or folder handle is open on, without the
// "\\?\" the system puts before it; "" when it cannot be queried.
inline std::wstring finalPathOfHandle(HANDLE handle) {
    wchar_t buffer[1024];
    const DWORD length = GetFinalPathNameByHandleW(handle, buffer, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= 1024)
        return L"";
    std::wstring out(buffer, length);
    return out.compare(0, 4, L"\\\\?\\") == 0 ? out.substr(4) : out;
}

// The final path of what path names now (finalPathOfHandle); "" when it
// cannot be opened.
inline std::wstring finalPathOfPath(const std::wstring& path) {
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return L"";
    std::wstring out = finalPathOfHandle(handle);
    CloseHandle(handle);
    return out;
}

// While it lives, the security query answers as Windows would for home, an
// installed product's home under Program Files: the folders from its
// volume's root down to it, it and everything in it are the administrators'
// alone (kAdministratorsOnlySddl), but for the volume's root (kDriveRootSddl)
// and the paths in usersMayChange (kUsersMayChangeSddl). Every other object
// gets the system's own answer.
// Paths are compared by what they name when the query is made.
class InstalledHomeSecurity {
public:
    explicit InstalledHomeSecurity(const std::string& home, std::vector<std::string> usersMayChange = {}) {
        std::wstring homeWide = fromAnsi(home);
        while (!homeWide.empty() && homeWide.back() == L'\\')
            homeWide.pop_back();
        std::vector<std::wstring> open;
        for (const std::string& path : usersMayChange)
            open.push_back(fromAnsi(path));
        admin_access_internal::setSecurityQueryForTesting(
            [homeWide, open](HANDLE object, SE_OBJECT_TYPE type, PSECURITY_DESCRIPTOR* descriptor) -> DWORD {
                const std::wstring at = finalPathOfHandle(object);
                const std::wstring homeNow = finalPathOfPath(homeWide);
                const std::wstring home = homeNow.empty() ? homeWide : homeNow;
                if (type != SE_FILE_OBJECT || at.empty() || !onChain(at, home)) {
                    return GetSecurityInfo(object, type, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, nullptr, nullptr, descriptor);
                }
                bool mayChange = false;
                for (const std::wstring& path : open) {
                    const std::wstring now = finalPathOfPath(path);
                    mayChange = mayChange || same(at, now.empty() ? path : now);
                }
                const char* sddl = mayChange         ? kUsersMayChangeSddl
                                   : isDriveRoot(at) ? kDriveRootSddl
                                                     : kAdministratorsOnlySddl;
                return ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, descriptor,
                                                                            nullptr)
                           ? static_cast<DWORD>(ERROR_SUCCESS)
                           : GetLastError();
            });
    }
    ~InstalledHomeSecurity() { admin_access_internal::setSecurityQueryForTesting(nullptr); }
    InstalledHomeSecurity(const InstalledHomeSecurity&) = delete;
    InstalledHomeSecurity& operator=(const InstalledHomeSecurity&) = delete;

private:
    static bool same(const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                    TRUE) == CSTR_EQUAL;
    }
    // "X:\\": a drive's root.
    static bool isDriveRoot(const std::wstring& path) {
        return path.size() == 3 && path[1] == L':' && path[2] == L'\\';
    }
    // Whether prefix is path itself or a folder that path lies in.
    static bool within(const std::wstring& path, std::wstring prefix) {
        if (same(path, prefix))
            return true;
        if (prefix.empty() || prefix.back() != L'\\')
            prefix += L'\\';
        return path.size() > prefix.size() && same(path.substr(0, prefix.size()), prefix);
    }
    // The home, a folder above it (its volume's root included), or
    // anything in it.
    static bool onChain(const std::wstring& at, const std::wstring& home) {
        return within(home, at) || within(at, home);
    }
};

}  // namespace testutil
