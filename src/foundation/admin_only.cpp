#include "foundation/admin_only.h"

#include <aclapi.h>
#include <sddl.h>

#include <utility>

#include "foundation/admin_only_internal.h"
#include "foundation/logger.h"
#include "foundation/system_error_text.h"
#include "foundation/tstrings.h"

const char kProtectedFolderSddl[] = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FRFX;;;BU)";
const char kAdministratorsObjectSddl[] = "O:BAD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x120000;;;WD)";

namespace {

const char kFunction[] = "HeldFolders::open";

std::function<BOOL(HANDLE, BY_HANDLE_FILE_INFORMATION*)>& factsHook() {
    static std::function<BOOL(HANDLE, BY_HANDLE_FILE_INFORMATION*)> hook;
    return hook;
}
std::function<BOOL(HANDLE)>& removalHook() {
    static std::function<BOOL(HANDLE)> hook;
    return hook;
}
admin_only_internal::SecurityQuery& securityQuery() {
    static admin_only_internal::SecurityQuery query;
    return query;
}
std::function<void(const std::string&, const std::string&)>& protectionObserver() {
    static std::function<void(const std::string&, const std::string&)> observer;
    return observer;
}

bool isMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// ---- Owners and access lists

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
        return FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | GENERIC_WRITE | kOwnerRights;
    case ChangeReach::Folder:
        // FILE_ADD_FILE and FILE_ADD_SUBDIRECTORY are the write and append
        // bits; GENERIC_WRITE maps to both.
        return FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | GENERIC_WRITE | kOwnerRights;
    case ChangeReach::AncestorFolder:
        return FILE_DELETE_CHILD | DELETE | kOwnerRights;
    }
    return kOwnerRights;
}

// What a descriptor says: whether its owner is administrative, and whether
// its access list keeps everyone else from the rights of reach.
struct Judgement {
    bool ownedByAdministrators = false;
    bool closedToOthers = false;
};

Judgement judge(PSECURITY_DESCRIPTOR descriptor, ChangeReach reach) {
    Judgement judgement;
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

// The object's owner and access list through its handle. Answers whether
// they could be read (the failure logged under what).
bool judgeObject(HANDLE object, SE_OBJECT_TYPE type, ChangeReach reach, const char* what, Judgement* judgement) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error =
        securityQuery() ? securityQuery()(object, type, &descriptor)
                        : GetSecurityInfo(object, type, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                          nullptr, nullptr, nullptr, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        TDS_LOG_ERROR("OnlyAdministratorsCanChange", "%s failed with %s",
                      (std::string("GetSecurityInfo(") + (what ? what : "") + ")").c_str(),
                      formatSystemError(error).c_str());
        return false;
    }
    *judgement = judge(descriptor, reach);
    LocalFree(descriptor);
    return true;
}

// ---- Files and folders

BOOL factsOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION* facts) {
    return factsHook() ? factsHook()(handle, facts) : GetFileInformationByHandle(handle, facts);
}

// Why the open file must not be written or trusted as the file at its name,
// from the handle's facts (not the name: the name may be changed under us,
// the object we hold may not): ERROR_CANT_ACCESS_FILE for a reparse point,
// ERROR_TOO_MANY_LINKS for a file with a second name, the query's error; or
// ERROR_SUCCESS. Our files have one name, the one we gave them: a second
// name means someone linked a file there, one we would otherwise write with
// our rights (Windows has long let a user make a hard link to a file that the
// user may not write), or could change through later.
DWORD refusalOf(HANDLE file, BY_HANDLE_FILE_INFORMATION* facts) {
    if (!factsOf(file, facts))
        return lastErrorOr(ERROR_CANT_ACCESS_FILE);
    if (facts->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return ERROR_CANT_ACCESS_FILE;
    if (facts->nNumberOfLinks > 1)
        return ERROR_TOO_MANY_LINKS;
    return ERROR_SUCCESS;
}

// The handle's final path, normalised, with its drive letter. False with the
// last error set.
bool finalPathOf(HANDLE handle, std::wstring* path) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, &buffer[0], static_cast<DWORD>(buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return false;
        if (length < buffer.size()) {
            buffer.resize(length);
            *path = std::move(buffer);
            return true;
        }
        buffer.assign(length + 1, L'\0');
    }
}

// Final paths name the same entry when they are equal ignoring case, as the
// file system compares names.
bool samePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

std::wstring widen(const std::string& ansi) {
    if (ansi.empty())
        return std::wstring();
    const int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring wide(length > 0 ? length : 0, L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &wide[0], length);
    return wide;
}

unsigned long long fileIndexOf(const BY_HANDLE_FILE_INFORMATION& facts) {
    return (static_cast<unsigned long long>(facts.nFileIndexHigh) << 32) | facts.nFileIndexLow;
}

// What a held level's handle may do: list and pass through the folder (a
// data access, so that its share mode counts: a handle with attribute rights
// alone would let others open the folder to rename it) and read its security.
constexpr DWORD kHoldAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
// Others may read and write in it, never delete or rename it.
constexpr DWORD kHoldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Opens the entry at path itself, for its removal.
HANDLE openForRemoval(const std::string& path) {
    return CreateFileA(path.c_str(),
                       DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

DWORD removeThroughHandle(HANDLE entry) {
    if (removalHook())
        return removalHook()(entry) ? ERROR_SUCCESS : lastErrorOr(ERROR_ACCESS_DENIED);
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition)
               ? ERROR_SUCCESS
               : lastErrorOr(ERROR_ACCESS_DENIED);
}

// An entry of a folder listing: its long name, and an ANSI name to open it
// by (the long one when the code page spells it exactly, else the short one).
struct ListedEntry {
    std::wstring name;
    std::string openName;
};

std::string exactAnsi(const std::wstring& name) {
    std::string out;
    return !name.empty() && name.size() <= MAX_PATH && tstrings::toAcpExact(name, out) ? out : std::string();
}

// The entries of the folder that the handle holds open, read through that
// handle, so they are the entries of the very folder that was checked.
// Answers ERROR_SUCCESS or the Windows error (ERROR_INVALID_NAME for a name
// that has no ANSI form at all).
DWORD listFolder(HANDLE folder, std::vector<ListedEntry>* entries) {
    std::vector<LONGLONG> buffer(8192);
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(folder, kind, buffer.data(),
                                          static_cast<DWORD>(buffer.size() * sizeof(LONGLONG)))) {
            const DWORD error = GetLastError();
            return error == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : lastErrorOr(ERROR_READ_FAULT);
        }
        kind = FileIdBothDirectoryInfo;
        const char* at = reinterpret_cast<const char*>(buffer.data());
        for (;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            ListedEntry entry;
            entry.name.assign(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (entry.name != L"." && entry.name != L"..") {
                entry.openName = exactAnsi(entry.name);
                if (entry.openName.empty())
                    entry.openName =
                        exactAnsi(std::wstring(info->ShortName, info->ShortNameLength / sizeof(wchar_t)));
                if (entry.openName.empty())
                    return ERROR_INVALID_NAME;
                entries->push_back(std::move(entry));
            }
            if (info->NextEntryOffset == 0)
                break;
            at += info->NextEntryOffset;
        }
    }
}

// Removes the entry at path, whose final path must be expected, as that
// entry itself: a link goes as the link (Windows opens it itself); a real
// folder is emptied the same way first (with emptying) or must be empty;
// anything whose final path is another (a link the system followed) is
// left, with ERROR_CANT_ACCESS_FILE.
DWORD removeAt(const std::string& path, const std::wstring& expected, bool emptying = true) {
    ScopedWin32Handle entry(openForRemoval(path));
    if (entry.get() == INVALID_HANDLE_VALUE) {
        const DWORD error = lastErrorOr(ERROR_OPEN_FAILED);
        return isMissing(error) ? ERROR_SUCCESS : error;
    }
    BY_HANDLE_FILE_INFORMATION facts = {};
    if (!factsOf(entry.get(), &facts))
        return lastErrorOr(ERROR_CANT_ACCESS_FILE);
    if (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return removeThroughHandle(entry.get());
    std::wstring final;
    if (!finalPathOf(entry.get(), &final))
        return lastErrorOr(ERROR_CANT_ACCESS_FILE);
    if (!samePath(final, expected)) {
        TDS_LOG_ERROR("HeldFolders::removeEntry", "%s leads elsewhere; it is not removed", path.c_str());
        return ERROR_CANT_ACCESS_FILE;
    }
    if ((facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && emptying) {
        std::vector<ListedEntry> entries;
        const DWORD listed = listFolder(entry.get(), &entries);
        if (listed != ERROR_SUCCESS)
            return listed;
        for (const ListedEntry& inside : entries) {
            const DWORD removed = removeAt(path + "\\" + inside.openName, expected + L"\\" + inside.name);
            if (removed != ERROR_SUCCESS)
                return removed;
        }
    } else if (facts.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(entry.get(), FileBasicInfo, &basic, sizeof basic))
            return lastErrorOr(ERROR_ACCESS_DENIED);
    }
    return removeThroughHandle(entry.get());
}

void tellProtected(const std::string& path) {
    if (protectionObserver())
        protectionObserver()(path, kProtectedFolderSddl);
}

// Sets the protected folder list on the folder the held handle is open on,
// through a handle reopened from it (no name is looked up again).
DWORD protectHeldFolder(HANDLE held, const std::string& path) {
    SecurityDescriptor descriptor(kProtectedFolderSddl);
    if (!descriptor.valid())
        return descriptor.error();
    ScopedWin32Handle writable(ReOpenFile(held, READ_CONTROL | WRITE_DAC,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          FILE_FLAG_BACKUP_SEMANTICS));
    if (writable.get() == INVALID_HANDLE_VALUE)
        return lastErrorOr(ERROR_ACCESS_DENIED);
    const DWORD error =
        SetSecurityInfo(writable.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, descriptor.dacl(), nullptr);
    if (error == ERROR_SUCCESS)
        tellProtected(path);
    return error;
}

}  // namespace

namespace admin_only_internal {
void setFileFactsHookForTesting(std::function<BOOL(HANDLE, BY_HANDLE_FILE_INFORMATION*)> hook) {
    factsHook() = std::move(hook);
}
void setRemovalHookForTesting(std::function<BOOL(HANDLE)> hook) { removalHook() = std::move(hook); }
void setSecurityQueryForTesting(SecurityQuery query) { securityQuery() = std::move(query); }
void setProtectionObserverForTesting(std::function<void(const std::string&, const std::string&)> observer) {
    protectionObserver() = std::move(observer);
}
}  // namespace admin_only_internal

// ---- Owners and access lists

bool IsAdministrativeSid(PSID sid) {
    return sid && IsValidSid(sid) &&
           (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid) ||
            isTrustedInstaller(sid));
}

bool OnlyAdministratorsCanChange(PSECURITY_DESCRIPTOR descriptor, ChangeReach reach) {
    const Judgement judgement = judge(descriptor, reach);
    return judgement.ownedByAdministrators && judgement.closedToOthers;
}

bool OnlyAdministratorsCanChangeObject(HANDLE object, SE_OBJECT_TYPE type, ChangeReach reach, const char* what) {
    Judgement judgement;
    return judgeObject(object, type, reach, what, &judgement) && judgement.ownedByAdministrators &&
           judgement.closedToOthers;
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

// ---- Entries without following links

HANDLE OpenNoLinkFile(const char* path, DWORD access, DWORD share, DWORD disposition) {
    HANDLE file = CreateFileA(path, access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return file;
    BY_HANDLE_FILE_INFORMATION facts = {};
    const DWORD refusal = refusalOf(file, &facts);
    if (refusal == ERROR_SUCCESS)
        return file;
    CloseHandle(file);
    SetLastError(refusal);
    return INVALID_HANDLE_VALUE;
}

// ---- Held folders

HeldFolders::~HeldFolders() = default;

DWORD HeldFolders::open(const std::string& root, const std::vector<Level>& levels, Mode mode,
                        std::shared_ptr<HeldFolders>* out, size_t* failedLevel) {
    std::shared_ptr<HeldFolders> chain(new HeldFolders());
    size_t failing = levels.size();
    DWORD error = ERROR_SUCCESS;
    // Above the root, links are the system's or an administrator's: the root
    // is followed to wherever it leads and held there.
    ScopedWin32Handle rootHandle(CreateFileA(root.c_str(), kHoldAccess, kHoldShare, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::wstring rootFinal;
    BY_HANDLE_FILE_INFORMATION facts = {};
    if (rootHandle.get() == INVALID_HANDLE_VALUE || !factsOf(rootHandle.get(), &facts) ||
        !finalPathOf(rootHandle.get(), &rootFinal)) {
        error = lastErrorOr(ERROR_PATH_NOT_FOUND);
    } else if (!(facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = ERROR_DIRECTORY;
    }
    if (error == ERROR_SUCCESS) {
        chain->paths_.push_back(root);
        chain->finalPaths_.push_back(std::move(rootFinal));
        chain->handles_.push_back(std::move(rootHandle));
        for (failing = 0; failing < levels.size() && error == ERROR_SUCCESS; ++failing)
            error = chain->openLevel(levels[failing], mode);
        if (error != ERROR_SUCCESS)
            --failing;
    }
    if (error != ERROR_SUCCESS) {
        if (failedLevel)
            *failedLevel = failing;
        return error;
    }
    *out = std::move(chain);
    return ERROR_SUCCESS;
}

DWORD HeldFolders::openLevel(const Level& level, Mode mode) {
    const std::string path = pathOf(level.name);
    const std::wstring expected = entryFinalPath(level.name);
    const bool machine = level.rule != Rule::UserFolder;
    // A found link or file is removed and the folder made again; a folder
    // that cannot be made to stay ours after that is given up.
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool made = false;
        if (mode == Mode::Create) {
            SecurityDescriptor protectedList(kProtectedFolderSddl);
            if (machine && !protectedList.valid())
                return protectedList.error();
            if (CreateDirectoryA(path.c_str(), machine ? protectedList.attributes() : nullptr)) {
                made = true;
                if (machine)
                    tellProtected(path);
            } else {
                const DWORD error = lastErrorOr(ERROR_CANNOT_MAKE);
                if (error != ERROR_ALREADY_EXISTS)
                    return error;
            }
        }
        ScopedWin32Handle folder(CreateFileA(path.c_str(), kHoldAccess, kHoldShare, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (folder.get() == INVALID_HANDLE_VALUE) {
            const DWORD error = lastErrorOr(ERROR_OPEN_FAILED);
            return mode == Mode::Existing && isMissing(error) ? ERROR_PATH_NOT_FOUND : error;
        }
        BY_HANDLE_FILE_INFORMATION facts = {};
        std::wstring final;
        if (!factsOf(folder.get(), &facts) || !finalPathOf(folder.get(), &final))
            return lastErrorOr(ERROR_CANT_ACCESS_FILE);
        const bool link = (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (!link && !samePath(final, expected)) {
            // Opened through a link that the system does not show as one:
            // what was opened is its target, and no call removes the link
            // itself.
            TDS_LOG_ERROR(kFunction, "%s leads elsewhere and cannot be removed as a link", path.c_str());
            return ERROR_CANT_ACCESS_FILE;
        }
        if (link || !(facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            if (mode == Mode::Existing)
                return link ? ERROR_CANT_ACCESS_FILE : ERROR_PATH_NOT_FOUND;
            // A file of that name is somebody's data, except in a folder made
            // fresh each time: no path leads through it.
            if (!link && level.rule != Rule::FreshMachineFolder)
                return ERROR_PATH_NOT_FOUND;
            folder.reset();
            TDS_LOG_INFO(kFunction, "%s is %s; it is made again", path.c_str(), link ? "a link" : "not a folder");
            const DWORD removed = removeAt(path, expected);
            if (removed != ERROR_SUCCESS)
                return removed;
            continue;
        }
        bool administratorsOnly = false;
        if (machine) {
            const ChangeReach reach =
                level.rule == Rule::SharedMachineFolder ? ChangeReach::AncestorFolder : ChangeReach::Folder;
            Judgement judgement;
            if (!judgeObject(folder.get(), SE_FILE_OBJECT, reach, path.c_str(), &judgement))
                judgement = Judgement();
            if (level.rule == Rule::FreshMachineFolder && mode == Mode::Create && !made &&
                !judgement.ownedByAdministrators) {
                // Someone else's: what they left in it is not ours to keep,
                // nor the folder, whose owner may change its list at will.
                folder.reset();
                TDS_LOG_INFO(kFunction, "%s is not owned by the administrators; it is made again", path.c_str());
                const DWORD removed = removeAt(path, expected);
                if (removed != ERROR_SUCCESS)
                    return removed;
                continue;
            }
            if (level.rule != Rule::SharedMachineFolder && mode == Mode::Create && !made &&
                judgement.ownedByAdministrators && !judgement.closedToOthers) {
                // Made by an earlier version with the inherited list, which
                // lets every user add entries.
                const DWORD error = protectHeldFolder(folder.get(), path);
                if (error != ERROR_SUCCESS)
                    return error;
                judgement.closedToOthers = true;
            }
            administratorsOnly = judgement.ownedByAdministrators && judgement.closedToOthers;
        }
        administratorsOnly_ = administratorsOnly_ && administratorsOnly;
        paths_.push_back(path);
        finalPaths_.push_back(final);
        handles_.push_back(std::move(folder));
        return ERROR_SUCCESS;
    }
    TDS_LOG_ERROR(kFunction, "%s does not stay a real folder", path.c_str());
    return ERROR_CANT_ACCESS_FILE;
}

std::wstring HeldFolders::entryFinalPath(const std::string& name) const {
    return finalPaths_.back() + L"\\" + widen(name);
}

DWORD HeldFolders::removeEntry(const std::string& name) const {
    return removeAt(pathOf(name), entryFinalPath(name));
}

DWORD HeldFolders::removeInnermost() {
    if (handles_.size() < 2)
        return ERROR_INVALID_FUNCTION;
    const std::string path = paths_.back();
    const std::wstring final = finalPaths_.back();
    handles_.pop_back();
    paths_.pop_back();
    finalPaths_.pop_back();
    return removeAt(path, final, false);
}

DWORD HeldFolders::createFile(const std::string& name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* attributes,
                              DWORD flags, bool replace, ScopedWin32Handle* file) const {
    if (replace) {
        const DWORD removed = removeEntry(name);
        if (removed != ERROR_SUCCESS)
            return removed;
    }
    // CREATE_NEW fails on any entry of that name, a link included: nothing
    // that stood there is opened.
    return adoptEntry(name,
                      CreateFileA(pathOf(name).c_str(), access | FILE_READ_ATTRIBUTES, share, attributes, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | flags, nullptr),
                      ERROR_CANNOT_MAKE, file);
}

DWORD HeldFolders::writeFile(const std::string& name, const void* bytes, DWORD size, bool replace,
                             const char** failedCall) const {
    const char* call = "CreateFile";
    ScopedWin32Handle file;
    DWORD error = createFile(name, GENERIC_WRITE, 0, nullptr, 0, replace, &file);
    if (error == ERROR_SUCCESS) {
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes, size, &written, nullptr) || written != size) {
            call = "WriteFile";
            error = lastErrorOr(ERROR_WRITE_FAULT);
        } else if (!CloseHandle(file.release())) {
            call = "CloseHandle";
            error = lastErrorOr(ERROR_WRITE_FAULT);
        }
        if (error != ERROR_SUCCESS) {
            // A file cut short is not left behind as if it were whole.
            file.reset();
            removeEntry(name);
        }
    }
    if (error != ERROR_SUCCESS && failedCall)
        *failedCall = call;
    return error;
}

DWORD HeldFolders::adoptEntry(const std::string& name, HANDLE opened, DWORD fallback, ScopedWin32Handle* file) const {
    ScopedWin32Handle entry(opened);
    if (entry.get() == INVALID_HANDLE_VALUE)
        return lastErrorOr(fallback);
    const DWORD checked = checkEntry(name, entry.get());
    if (checked != ERROR_SUCCESS)
        return checked;
    *file = std::move(entry);
    return ERROR_SUCCESS;
}

DWORD HeldFolders::openFile(const std::string& name, DWORD access, DWORD share, ScopedWin32Handle* file) const {
    return adoptEntry(name,
                      CreateFileA(pathOf(name).c_str(), access | FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
                      ERROR_OPEN_FAILED, file);
}

DWORD HeldFolders::checkEntry(const std::string& name, HANDLE file) const {
    BY_HANDLE_FILE_INFORMATION facts = {};
    const DWORD refusal = refusalOf(file, &facts);
    if (refusal != ERROR_SUCCESS)
        return refusal;
    if (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return ERROR_FILE_INVALID;
    std::wstring final;
    if (!finalPathOf(file, &final))
        return lastErrorOr(ERROR_CANT_ACCESS_FILE);
    return samePath(final, entryFinalPath(name)) ? ERROR_SUCCESS : ERROR_CANT_ACCESS_FILE;
}

DWORD HeldFolders::checkPathNames(const std::string& name, HANDLE held) const {
    // As a reader opens it: through whatever stands on the path.
    ScopedWin32Handle opened(CreateFileA(pathOf(name).c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (opened.get() == INVALID_HANDLE_VALUE)
        return lastErrorOr(ERROR_OPEN_FAILED);
    BY_HANDLE_FILE_INFORMATION atPath = {};
    BY_HANDLE_FILE_INFORMATION ours = {};
    std::wstring final;
    if (!factsOf(opened.get(), &atPath) || !factsOf(held, &ours) || !finalPathOf(opened.get(), &final))
        return lastErrorOr(ERROR_CANT_ACCESS_FILE);
    if (atPath.dwVolumeSerialNumber != ours.dwVolumeSerialNumber || fileIndexOf(atPath) != fileIndexOf(ours) ||
        !samePath(final, entryFinalPath(name)))
        return ERROR_FILE_INVALID;
    return ERROR_SUCCESS;
}
