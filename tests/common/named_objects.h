#pragma once
// Named kernel objects made first, as another program of the session would
// make them before the code under test: their security given as SDDL (""
// for the maker's default).

#include <windows.h>
#include <sddl.h>

#include <string>

namespace testutil {

// Calls make with the security attributes of sddl (null for ""), and answers
// what it made; null, with nothing made, when sddl cannot be read.
template <class Make>
HANDLE makeWithSddl(const std::string& sddl, Make&& make) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!sddl.empty() &&
        !ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    const HANDLE made = make(descriptor ? &attributes : nullptr);
    if (descriptor)
        LocalFree(descriptor);
    return made;
}

// A section (PAGE_READWRITE with pages: SEC_COMMIT or SEC_RESERVE) of size
// bytes.
inline HANDLE makeSectionFirst(const std::string& name, const std::string& sddl, DWORD pages, DWORD size = 8) {
    return makeWithSddl(sddl, [&](SECURITY_ATTRIBUTES* security) {
        return CreateFileMappingA(INVALID_HANDLE_VALUE, security, PAGE_READWRITE | pages, 0, size, name.c_str());
    });
}

// A manual-reset event, not set.
inline HANDLE makeEventFirst(const std::string& name, const std::string& sddl) {
    return makeWithSddl(sddl,
                        [&](SECURITY_ATTRIBUTES* security) { return CreateEventA(security, TRUE, FALSE, name.c_str()); });
}

}  // namespace testutil
