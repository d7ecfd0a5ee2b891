/*
 * Implements SharedMemoryUnsafe: page-file-backed sections created or opened by name, and Snapshot
 * views that map the whole object for their lifetime. Failures are thrown as
 * TdsError<PlatformError> whose text names the call and the object; nothing is logged except in
 * the destructors, which may not throw. createForAdministrators maps one Snapshot at once, so a
 * section whose view is not fully committed memory is refused before anyone holds it.
 */
#include "foundation/ipc/shared_memory.h"

#include <windows.h>

#include <rpc.h>

#include "foundation/administrators_objects.h"
#include "foundation/ipc/errors.h"
#include "foundation/logger.h"
#include "foundation/system_error_text.h"
#include "foundation/tds_error.h"
#include "foundation/tstrings.h"

namespace ipc {
namespace {

// formatFailure builds the text; the caller, not this file, logs it.
[[noreturn]] void throwPlatformError(const std::string& call, uint32_t error, const SourceLocation& loc) {
    throw TdsError<PlatformError>(PlatformError(formatFailure(call, error)), loc);
}

// For example, callOn("MapViewOfFile", "abc") gives "MapViewOfFile(abc)".
std::string callOn(const char* call, const std::string& name) { return std::string(call) + "(" + name + ")"; }

// High size 0, as the writers of our records expect; larger objects are not
// needed and would be refused rather than cut.
void assertNameAndSize(const char* name, uint64_t size) {
    TDS_ASSERT(name != nullptr, "name");
    TDS_ASSERT(size != 0, "size");
    // The size is later cast to DWORD with a high part of 0, so 0x100000000 would become 0; this
    // assertion stops that.
    TDS_ASSERT(size <= 0xFFFFFFFFull, "size <= 0xFFFFFFFF");
}

}  // namespace

std::unique_ptr<SharedMemoryUnsafe> SharedMemoryUnsafe::create(const char* name, uint64_t size) {
    assertNameAndSize(name, size);
    // INVALID_HANDLE_VALUE as the file means the page file backs the section; when the name
    // already exists, the call returns that section and still succeeds.
    HANDLE handle =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size), name);
    if (handle == nullptr)
        throwPlatformError(callOn("CreateFileMappingA", name), GetLastError(),
                           TDS_HERE("ipc::SharedMemoryUnsafe::create"));
    return std::unique_ptr<SharedMemoryUnsafe>(new SharedMemoryUnsafe(handle, size, name));
}

std::unique_ptr<SharedMemoryUnsafe> SharedMemoryUnsafe::createForAdministrators(const char* name, uint64_t size) {
    assertNameAndSize(name, size);
    AdministratorsObject section =
        CreateAdministratorsObject(AdministratorsObjectKind::Section, name, static_cast<DWORD>(size));
    if (!section.made())
        throw TdsError<PlatformError>(PlatformError(section.failure()),
                                      TDS_HERE("ipc::SharedMemoryUnsafe::createForAdministrators"));
    // release() hands the handle to the new object, whose destructor now closes it.
    std::unique_ptr<SharedMemoryUnsafe> shared(new SharedMemoryUnsafe(section.handle.release(), size, name));
    // One view, checked as every view is, before anybody reads or writes it.
    Snapshot check(*shared);
    return shared;
}

std::string SharedMemoryUnsafe::createGuid() {
    UUID uuid;
    const HRESULT created = CoCreateGuid(&uuid);
    if (FAILED(created))
        throw TdsError<PlatformError>(PlatformError(std::string("CoCreateGuid failed with ") + formatComError(created)),
                                      TDS_HERE("ipc::SharedMemoryUnsafe::createGuid"));
    RPC_CSTR text = nullptr;
    const RPC_STATUS status = UuidToStringA(&uuid, &text);
    if (status != RPC_S_OK || text == nullptr)
        throwPlatformError("UuidToStringA", static_cast<uint32_t>(status),
                           TDS_HERE("ipc::SharedMemoryUnsafe::createGuid"));
    // The text is copied before RpcStringFreeA frees the RPC-allocated string.
    std::string result(reinterpret_cast<const char*>(text));
    RpcStringFreeA(&text);
    return result;
}

SharedMemoryUnsafe::SharedMemoryUnsafe(void* handle, uint64_t size, std::string name)
    : handle_(handle), size_(size), name_(std::move(name)) {}

SharedMemoryUnsafe::~SharedMemoryUnsafe() {
    // A failed close can only be logged: a destructor cannot report it.
    if (handle_ != nullptr && !CloseHandle(handle_)) {
        const DWORD error = GetLastError();
        logSystemFailure("ipc::SharedMemoryUnsafe::~SharedMemoryUnsafe", "CloseHandle", error);
    }
}

// The whole object is mapped from offset 0 for reading and writing; cursor_ starts at the view's
// base.
SharedMemoryUnsafe::Snapshot::Snapshot(const SharedMemoryUnsafe& shared)
    : view_(MapViewOfFile(shared.handle_, FILE_MAP_ALL_ACCESS, 0, 0, static_cast<SIZE_T>(shared.size_))),
      cursor_(view_),
      size_(shared.size_) {
    const char* const function = "ipc::SharedMemoryUnsafe::Snapshot::Snapshot";
    if (view_ == nullptr)
        throwPlatformError(callOn("MapViewOfFile", shared.name_), GetLastError(), TDS_HERE(function));
    // Only the view tells what its pages are: a section's kind (SEC_COMMIT or
    // SEC_RESERVE) is its creator's, and no query of the section answers it.
    // The region starting at the view runs as far as its pages share one
    // state, so committed pages up to its end hold the whole object.
    MEMORY_BASIC_INFORMATION pages = {};
    std::string failure;
    if (VirtualQuery(view_, &pages, sizeof pages) != sizeof pages)
        failure = formatFailure(callOn("VirtualQuery", shared.name_), lastErrorOr(ERROR_INVALID_ADDRESS));
    else if (pages.State != MEM_COMMIT || pages.RegionSize < size_)
        failure = tstrings::format("The view of %s holds %llu committed bytes of %llu", shared.name_.c_str(),
                                   static_cast<unsigned long long>(pages.State == MEM_COMMIT ? pages.RegionSize : 0),
                                   static_cast<unsigned long long>(size_));
    if (!failure.empty()) {
        // A constructor that throws gets no destructor call, so the view is unmapped here.
        UnmapViewOfFile(view_);
        throw TdsError<PlatformError>(PlatformError(failure), TDS_HERE(function));
    }
}

SharedMemoryUnsafe::Snapshot::~Snapshot() {
    if (!UnmapViewOfFile(view_)) {
        const DWORD error = GetLastError();
        // The destructor never throws, so even a throw from the logging is swallowed.
        try {
            logSystemFailure("ipc::SharedMemoryUnsafe::Snapshot::~Snapshot", "UnmapViewOfFile", error);
        } catch (...) {
        }
    }
}

void SharedMemoryUnsafe::Snapshot::flush() {
    // Writes the dirty pages of all size_ bytes of the view back.
    if (!FlushViewOfFile(view_, static_cast<SIZE_T>(size_)))
        throwPlatformError("FlushViewOfFile", GetLastError(), TDS_HERE("ipc::SharedMemoryUnsafe::Snapshot::flush"));
}

}  // namespace ipc
