#pragma once
// Named kernel objects made first, as another program of the session would
// make them before the code under test: their security given as SDDL (""
// for the maker's default), or a symbolic link at the name that leads to
// an object of another program.

#include <windows.h>
#include <sddl.h>
#include <winternl.h>

#include <string>
#include <vector>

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

// A symbolic link at name in the folder of the object manager where target's
// name is (the session's, for the names that CreateEventA and
// CreateFileMappingA take), leading to target: what a program of the user
// puts there to lead an elevated program's create to another program's
// object. It lasts while the answered handle is open; null when it cannot
// be made. name is ASCII.
inline HANDLE makeLinkFirst(const std::string& name, HANDLE target) {
    using QueryObject = NTSTATUS(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    using CreateLink = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PUNICODE_STRING);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto query = reinterpret_cast<QueryObject>(GetProcAddress(ntdll, "NtQueryObject"));
    const auto create = reinterpret_cast<CreateLink>(GetProcAddress(ntdll, "NtCreateSymbolicLinkObject"));
    if (!query || !create)
        return nullptr;
    // ObjectNameInformation (1): the target's full name, "<folder>\<name>".
    std::vector<unsigned char> buffer(4096);
    ULONG length = 0;
    if (query(target, 1, buffer.data(), static_cast<ULONG>(buffer.size()), &length) < 0)
        return nullptr;
    const UNICODE_STRING* full = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
    std::wstring targetPath(full->Buffer, full->Length / sizeof(wchar_t));
    const std::wstring::size_type slash = targetPath.rfind(L'\\');
    if (slash == std::wstring::npos)
        return nullptr;
    std::wstring linkPath = targetPath.substr(0, slash + 1) + std::wstring(name.begin(), name.end());
    UNICODE_STRING linkName = {static_cast<USHORT>(linkPath.size() * sizeof(wchar_t)),
                               static_cast<USHORT>(linkPath.size() * sizeof(wchar_t)), &linkPath[0]};
    UNICODE_STRING targetName = {static_cast<USHORT>(targetPath.size() * sizeof(wchar_t)),
                                 static_cast<USHORT>(targetPath.size() * sizeof(wchar_t)), &targetPath[0]};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &linkName, 0, nullptr, nullptr);
    HANDLE link = nullptr;
    // SYMBOLIC_LINK_ALL_ACCESS.
    return create(&link, STANDARD_RIGHTS_REQUIRED | 0x1, &attributes, &targetName) < 0 ? nullptr : link;
}

}  // namespace testutil
