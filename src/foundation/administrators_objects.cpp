#include "foundation/administrators_objects.h"

#include <utility>

#include "foundation/admin_access.h"
#include "foundation/ipc/assertion.h"
#include "foundation/system_error_text.h"

std::string AdministratorsObject::failure() const {
    if (made())
        return std::string();
    if (error == ERROR_ALREADY_EXISTS)
        return call + ": another program made the object first";
    return formatFailure(call, error);
}

AdministratorsObject CreateAdministratorsObject(AdministratorsObjectKind kind, const char* name, DWORD size) {
    TDS_ASSERT(name != nullptr, "name");
    TDS_ASSERT(kind != AdministratorsObjectKind::Section || size != 0, "a section's size != 0");
    AdministratorsObject result;
    const char* const create = kind == AdministratorsObjectKind::Event ? "CreateEventA" : "CreateFileMappingA";
    // Owned by the Administrators group, which an elevated token (and
    // SYSTEM's) may name as owner; a token that may not is refused with
    // ERROR_INVALID_OWNER, and then there is no object that a reader could
    // tell from another program's.
    SecurityDescriptor security(kAdministratorsObjectSddl);
    if (!security.valid()) {
        result.call = std::string("ConvertStringSecurityDescriptorToSecurityDescriptorA(") + name + ")";
        result.error = security.error();
        return result;
    }
    result.call = std::string(create) + "(" + name + ")";
    // ERROR_ALREADY_EXISTS is the only word on a name taken before; clear
    // whatever an earlier call left.
    SetLastError(ERROR_SUCCESS);
    HANDLE made = kind == AdministratorsObjectKind::Event
                      ? CreateEventA(security.attributes(), TRUE, FALSE, name)
                      : CreateFileMappingA(INVALID_HANDLE_VALUE, security.attributes(), PAGE_READWRITE | SEC_COMMIT,
                                           0, size, name);
    const DWORD error = made ? GetLastError() : lastErrorOr(ERROR_INVALID_HANDLE);
    ScopedWin32Handle handle(made);
    if (made == nullptr) {
        result.error = error;
        return result;
    }
    // Opened, not made: whoever made it chose its security, and a link at
    // the name may lead to an object of another elevated program, which its
    // owner and list cannot tell from ours. Setting, resetting or writing it
    // would change that program's state, so it is closed untouched.
    if (error == ERROR_ALREADY_EXISTS) {
        result.error = ERROR_ALREADY_EXISTS;
        return result;
    }
    result.handle = std::move(handle);
    return result;
}
