#include "foundation/admin_access.h"

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <utility>

#include "foundation/admin_access_internal.h"
#include "foundation/logger.h"
#include "foundation/system_error_text.h"

// One list, spelled once: the folder's owner goes before it.
#define TDS_PROTECTED_FOLDER_LIST "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FRFX;;;BU)"
const char kProtectedFolderSddl[] = "O:BA" TDS_PROTECTED_FOLDER_LIST;
const char kProtectedFolderListSddl[] = TDS_PROTECTED_FOLDER_LIST;
#undef TDS_PROTECTED_FOLDER_LIST
const char kAdministratorsObjectSddl[] = "O:BAD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x120000;;;WD)";

namespace {

// Never destroyed: a launch thread that reaches it first while the process
// ends would otherwise wait for the exit lock to register its destructor.
admin_access_internal::SecurityQuery& securityQuery() {
    static admin_access_internal::SecurityQuery* query = new admin_access_internal::SecurityQuery();
    return *query;
}

bool isTrustedInstaller(PSID sid) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID trustedInstaller = nullptr;
    // NT SERVICE\TrustedInstaller: S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464.
    if (!AllocateAndInitializeSid(&nt, 6, SECURITY_SERVICE_ID_BASE_RID, 956008885, 3418522649u, 1831038044,
                                  1853292631, 2271478464u, 0, 0, &trustedInstaller)) {
        return false;
    }
    const bool equal = EqualSid(sid, trustedInstaller) != FALSE;
    FreeSid(trustedInstaller);
    return equal;
}

ACCESS_MASK rightsOf(ChangeReach reach) {
    constexpr ACCESS_MASK kOwnerRights = WRITE_DAC | WRITE_OWNER | GENERIC_ALL;
    switch (reach) {
    case ChangeReach::Object:
        // FILE_WRITE_ATTRIBUTES is all it takes to set a reparse point: with
        // it, the owner of an empty folder makes it a mount point in place.
        return FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | DELETE | GENERIC_WRITE | kOwnerRights;
    case ChangeReach::Folder:
        // FILE_ADD_FILE and FILE_ADD_SUBDIRECTORY are the write and append
        // bits; GENERIC_WRITE maps to both.
        return FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE |
               GENERIC_WRITE | kOwnerRights;
    case ChangeReach::AncestorFolder:
        return FILE_DELETE_CHILD | DELETE | kOwnerRights;
    }
    return kOwnerRights;
}

}  // namespace

namespace admin_access_internal {
void setSecurityQueryForTesting(SecurityQuery query) { securityQuery() = std::move(query); }
}  // namespace admin_access_internal

bool IsAdministrativeSid(PSID sid) {
    return sid && IsValidSid(sid) &&
           (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid) ||
            isTrustedInstaller(sid));
}

ChangeJudgement JudgeChanges(PSECURITY_DESCRIPTOR descriptor, ChangeReach reach) {
    ChangeJudgement judgement;
    if (!descriptor || !IsValidSecurityDescriptor(descriptor))
        return judgement;
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    judgement.ownedByAdministrators =
        GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) && IsAdministrativeSid(owner);
    BOOL present = FALSE;
    PACL dacl = nullptr;
    BOOL daclDefaulted = FALSE;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &daclDefaulted) || !present || !dacl)
        return judgement;
    const ACCESS_MASK rights = rightsOf(reach);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry))
            return judgement;
        const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
        // An inherit-only entry is there for objects created inside, not for
        // the object itself.
        if (header->AceFlags & INHERIT_ONLY_ACE)
            continue;
        switch (header->AceType) {
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
            // Both lay out the mask and the SID alike; a callback entry's
            // condition may hold, so it counts as granting.
            ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            if ((allowed->Mask & rights) && !IsAdministrativeSid(&allowed->SidStart))
                return judgement;
            break;
        }
        case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
        case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
            // Entries files and folders do not carry: whoever they name, a
            // change right in them is not trusted. The mask follows the
            // header in each.
            if (static_cast<ACCESS_ALLOWED_ACE*>(entry)->Mask & rights)
                return judgement;
            break;
        default:
            // Denials only take rights away; audit and label entries grant
            // none.
            break;
        }
    }
    judgement.closedToOthers = true;
    return judgement;
}

bool OnlyAdministratorsCanChange(PSECURITY_DESCRIPTOR descriptor, ChangeReach reach) {
    return JudgeChanges(descriptor, reach).administratorsOnly();
}

DWORD JudgeObjectChanges(HANDLE object, SE_OBJECT_TYPE type, ChangeReach reach, ChangeJudgement* judgement) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error =
        securityQuery() ? securityQuery()(object, type, &descriptor)
                        : GetSecurityInfo(object, type, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                          nullptr, nullptr, nullptr, nullptr, &descriptor);
    if (error != ERROR_SUCCESS)
        return error;
    *judgement = JudgeChanges(descriptor, reach);
    LocalFree(descriptor);
    return ERROR_SUCCESS;
}

bool OnlyAdministratorsCanChangeObject(HANDLE object, SE_OBJECT_TYPE type, ChangeReach reach, const char* what) {
    ChangeJudgement judgement;
    const DWORD error = JudgeObjectChanges(object, type, reach, &judgement);
    if (error != ERROR_SUCCESS) {
        logSystemFailure("OnlyAdministratorsCanChange", std::string("GetSecurityInfo(") + (what ? what : "") + ")",
                         error);
        return false;
    }
    return judgement.administratorsOnly();
}

// ---- Protected access lists

SecurityDescriptor::SecurityDescriptor(const char* sddl) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor_, nullptr)) {
        descriptor_ = nullptr;
        error_ = lastErrorOr(ERROR_INVALID_SECURITY_DESCR);
        return;
    }
    attributes_ = {sizeof attributes_, descriptor_, FALSE};
}

SecurityDescriptor::~SecurityDescriptor() {
    if (descriptor_)
        LocalFree(descriptor_);
}

PACL SecurityDescriptor::dacl() const {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    if (!descriptor_ || !GetSecurityDescriptorDacl(descriptor_, &present, &acl, &defaulted) || !present)
        return nullptr;
    return acl;
}
