#include "foundation/relative_files.h"

#include <winternl.h>

#include <cstring>
#include <utility>
#include <vector>

#include "foundation/relative_files_internal.h"

namespace {

// ntstatus.h clashes with the status values windows.h defines; these are
// the ones this file tells apart.
constexpr LONG kObjectNameCollision = static_cast<LONG>(0xC0000035);

// FileDispositionInformationEx, a FILE_INFORMATION_CLASS value that older
// headers lack.
constexpr int kFileDispositionInformationEx = 64;
constexpr int kFileDispositionInformation = 13;
constexpr int kFileRenameInformation = 10;

using NtCreateFileFn = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                     ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtSetInformationFileFn = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, int);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(LONG);

// ntdll is mapped into every process before its first instruction: nothing
// is loaded here, and every system this program runs on exports these.
template <class Fn>
Fn ntdllFunction(const char* name) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, name))) : nullptr;
}

struct Ntdll {
    NtCreateFileFn createFile = ntdllFunction<NtCreateFileFn>("NtCreateFile");
    NtSetInformationFileFn setInformationFile = ntdllFunction<NtSetInformationFileFn>("NtSetInformationFile");
    RtlNtStatusToDosErrorFn statusToError = ntdllFunction<RtlNtStatusToDosErrorFn>("RtlNtStatusToDosError");
};

const Ntdll& ntdll() {
    static const Ntdll functions;
    return functions;
}

// The seams are never destroyed: a launch thread that reaches one first
// while the process ends would otherwise wait for the exit lock to register
// its destructor, which the ending thread holds.
relative_files_internal::OpenHook& openHook() {
    static relative_files_internal::OpenHook* hook = new relative_files_internal::OpenHook();
    return *hook;
}
relative_files_internal::RenameHook& renameHook() {
    static relative_files_internal::RenameHook* hook = new relative_files_internal::RenameHook();
    return *hook;
}
relative_files_internal::RemovalHook& removalHook() {
    static relative_files_internal::RemovalHook* hook = new relative_files_internal::RemovalHook();
    return *hook;
}

// A UNICODE_STRING over name, which must outlive it.
UNICODE_STRING counted(const std::wstring& name) {
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(name.c_str());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    return text;
}

DWORD setInformation(HANDLE handle, void* information, ULONG size, int kind) {
    if (!ntdll().setInformationFile)
        return ERROR_PROC_NOT_FOUND;
    IO_STATUS_BLOCK status = {};
    return relative_files::errorOf(ntdll().setInformationFile(handle, &status, information, size, kind));
}

}  // namespace

namespace relative_files_internal {

DWORD systemOpen(const relative_files::OpenRequest& request, ScopedWin32Handle* handle, bool* created) {
    if (!ntdll().createFile)
        return ERROR_PROC_NOT_FOUND;
    UNICODE_STRING name = counted(request.name);
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &name, OBJ_CASE_INSENSITIVE, request.folder, request.security);
    IO_STATUS_BLOCK status = {};
    HANDLE opened = nullptr;
    const LONG result = ntdll().createFile(
        &opened, request.access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &object, &status, nullptr, request.attributes,
        request.share, request.disposition,
        request.options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (result < 0)
        return relative_files::errorOf(result);
    handle->reset(opened);
    if (created)
        *created = status.Information == FILE_CREATED;
    return ERROR_SUCCESS;
}

DWORD systemRename(const relative_files::Entry& entry, HANDLE folder, const std::wstring& newName, bool replace) {
    // The name follows the record's fixed part; the record is at least as
    // large as the structure.
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFORMATION) + newName.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
    rename->RootDirectory = folder;
    rename->FileNameLength = static_cast<ULONG>(newName.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, newName.data(), newName.size() * sizeof(wchar_t));
    return setInformation(entry.handle, rename, static_cast<ULONG>(buffer.size()), kFileRenameInformation);
}

DWORD systemRemove(const relative_files::Entry& entry, bool ignoreReadOnly) {
    if (ignoreReadOnly) {
        ULONG flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
        return setInformation(entry.handle, &flags, sizeof flags, kFileDispositionInformationEx);
    }
    BOOLEAN remove = TRUE;
    return setInformation(entry.handle, &remove, sizeof remove, kFileDispositionInformation);
}

void setOpenHookForTesting(OpenHook hook) { openHook() = std::move(hook); }
void setRenameHookForTesting(RenameHook hook) { renameHook() = std::move(hook); }
void setRemovalHookForTesting(RemovalHook hook) { removalHook() = std::move(hook); }

}  // namespace relative_files_internal

namespace relative_files {

bool isOneComponent(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos &&
           name.find(L'\0') == std::wstring::npos;
}

DWORD open(const OpenRequest& request, ScopedWin32Handle* handle, bool* created) {
    if (!isOneComponent(request.name) || !request.folder)
        return ERROR_INVALID_NAME;
    ScopedWin32Handle opened;
    bool made = false;
    const DWORD error = openHook() ? openHook()(request, &opened, &made)
                                   : relative_files_internal::systemOpen(request, &opened, &made);
    if (error != ERROR_SUCCESS)
        return error;
    *handle = std::move(opened);
    if (created)
        *created = made;
    return ERROR_SUCCESS;
}

DWORD rename(const Entry& entry, HANDLE folder, const std::wstring& newName, bool replace) {
    if (!isOneComponent(newName) || !folder)
        return ERROR_INVALID_NAME;
    return renameHook() ? renameHook()(entry, folder, newName, replace)
                        : relative_files_internal::systemRename(entry, folder, newName, replace);
}

DWORD remove(const Entry& entry, bool ignoreReadOnly) {
    return removalHook() ? removalHook()(entry, ignoreReadOnly)
                         : relative_files_internal::systemRemove(entry, ignoreReadOnly);
}

DWORD errorOf(LONG status) {
    if (status >= 0)
        return ERROR_SUCCESS;
    if (status == kObjectNameCollision)
        return ERROR_FILE_EXISTS;
    const ULONG error = ntdll().statusToError ? ntdll().statusToError(status) : ERROR_MR_MID_NOT_FOUND;
    // A status the system has no error for is a failure all the same.
    return error == ERROR_SUCCESS || error == ERROR_MR_MID_NOT_FOUND ? ERROR_GEN_FAILURE : error;
}

}  // namespace relative_files
