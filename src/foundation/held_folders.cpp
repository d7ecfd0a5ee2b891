#include "foundation/held_folders.h"

#include <aclapi.h>

#include <utility>

#include "foundation/admin_access.h"
#include "foundation/held_folders_internal.h"
#include "foundation/relative_files.h"
#include "foundation/system_error_text.h"
#include "foundation/tstrings.h"

namespace {

using FactsHook = std::function<BOOL(HANDLE, BY_HANDLE_FILE_INFORMATION*)>;
using FinalPathHook = std::function<bool(HANDLE, std::wstring*)>;
using ProtectionObserver = std::function<void(const std::string&, const std::string&)>;
using ChainHeldHook = std::function<void(const HeldFolders&)>;

// The seams are never destroyed: a launch thread that reaches one first
// while the process ends would otherwise wait for the exit lock to register
// its destructor, which the ending thread holds.
FactsHook& factsHook() {
    static FactsHook* hook = new FactsHook();
    return *hook;
}
FinalPathHook& finalPathHook() {
    static FinalPathHook* hook = new FinalPathHook();
    return *hook;
}
ProtectionObserver& protectionObserver() {
    static ProtectionObserver* observer = new ProtectionObserver();
    return *observer;
}
ChainHeldHook& chainHeldHook() {
    static ChainHeldHook* hook = new ChainHeldHook();
    return *hook;
}

bool isMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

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
    if (finalPathHook())
        return finalPathHook()(handle, path);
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

// The name in UTF-16; false for a name that is not one component.
bool wideName(const std::string& ansi, std::wstring* wide) {
    std::wstring converted = tstrings::acpToUtf16(ansi);
    if (!relative_files::isOneComponent(converted))
        return false;
    *wide = std::move(converted);
    return true;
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
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The entries of the folder that the handle holds open, read through that
// handle, so they are the entries of the very folder that was checked.
// Answers ERROR_SUCCESS or the Windows error.
DWORD listFolder(HANDLE folder, std::vector<std::wstring>* names) {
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
            std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..")
                names->push_back(std::move(name));
            if (info->NextEntryOffset == 0)
                break;
            at += info->NextEntryOffset;
        }
    }
}

// Removes a file with a second name through its handle without touching
// its attributes, which are the other name's as well: a read-only one only
// where the system removes a name despite the attribute.
DWORD removeSecondName(const relative_files::Entry& entry, bool readOnly) {
    const DWORD error = relative_files::remove(entry, true);
    if (error == ERROR_SUCCESS || readOnly)
        return error;
    // A system without FileDispositionInformationEx: the plain removal takes
    // this name alone and changes nothing of the file.
    return relative_files::remove(entry, false);
}

// Removes the entry name of the open folder parent, whose final path is
// parentFinal, as that entry itself: a link goes as the link (Windows opens
// it itself); a real folder is emptied the same way first (with emptying) or
// must be empty; anything whose final path is another (a link the system
// followed) is left, with ERROR_CANT_ACCESS_FILE. Nothing there is success.
DWORD removeAt(HANDLE parent, const std::wstring& parentFinal, const std::wstring& name, bool emptying = true) {
    relative_files::OpenRequest request;
    request.folder = parent;
    request.name = name;
    request.access = DELETE | FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY;
    request.share = kShareAll;
    ScopedWin32Handle handle;
    const DWORD opened = relative_files::open(request, &handle);
    if (opened != ERROR_SUCCESS)
        return isMissing(opened) ? ERROR_SUCCESS : opened;
    const relative_files::Entry entry = {handle.get(), parent, name};
    BY_HANDLE_FILE_INFORMATION facts = {};
    if (!factsOf(handle.get(), &facts))
        return lastErrorOr(ERROR_CANT_ACCESS_FILE);
    if (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return relative_files::remove(entry, false);
    std::wstring final;
    if (!finalPathOf(handle.get(), &final))
        return lastErrorOr(ERROR_CANT_ACCESS_FILE);
    if (!samePath(final, parentFinal + L"\\" + name))
        return ERROR_CANT_ACCESS_FILE;
    const bool readOnly = (facts.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (emptying) {
            std::vector<std::wstring> names;
            const DWORD listed = listFolder(handle.get(), &names);
            if (listed != ERROR_SUCCESS)
                return listed;
            for (const std::wstring& inside : names) {
                const DWORD removed = removeAt(handle.get(), final, inside);
                if (removed != ERROR_SUCCESS)
                    return removed;
            }
        }
    } else if (facts.nNumberOfLinks > 1) {
        return removeSecondName(entry, readOnly);
    } else if (readOnly) {
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(handle.get(), FileBasicInfo, &basic, sizeof basic))
            return lastErrorOr(ERROR_ACCESS_DENIED);
    }
    return relative_files::remove(entry, false);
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
    ScopedWin32Handle writable(ReOpenFile(held, READ_CONTROL | WRITE_DAC, kShareAll, FILE_FLAG_BACKUP_SEMANTICS));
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

namespace held_folders_internal {
void setFileFactsHookForTesting(std::function<BOOL(HANDLE, BY_HANDLE_FILE_INFORMATION*)> hook) {
    factsHook() = std::move(hook);
}
void setFinalPathHookForTesting(std::function<bool(HANDLE, std::wstring*)> hook) { finalPathHook() = std::move(hook); }
void setProtectionObserverForTesting(std::function<void(const std::string&, const std::string&)> observer) {
    protectionObserver() = std::move(observer);
}
void setChainHeldHookForTesting(std::function<void(const HeldFolders&)> hook) { chainHeldHook() = std::move(hook); }
}  // namespace held_folders_internal

std::string FolderChain::pathThrough(size_t count) const {
    std::string path = root;
    for (size_t i = 0; i < count && i < levels.size(); ++i)
        path += "\\" + levels[i].name;
    return path;
}

HeldFolders::~HeldFolders() = default;

DWORD HeldFolders::open(const FolderChain& chain, Mode mode, std::shared_ptr<HeldFolders>* out, size_t* failedLevel) {
    std::shared_ptr<HeldFolders> held(new HeldFolders());
    size_t failing = chain.levels.size();
    DWORD error = ERROR_SUCCESS;
    // Above the root, and at it, links are the system's, an administrator's
    // or the user's own choice of folder: the root is followed to wherever it
    // leads and held there.
    ScopedWin32Handle rootHandle(CreateFileA(chain.root.c_str(), kHoldAccess, kHoldShare, nullptr, OPEN_EXISTING,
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
        held->paths_.push_back(chain.root);
        held->finalPaths_.push_back(std::move(rootFinal));
        held->handles_.push_back(std::move(rootHandle));
        for (failing = 0; failing < chain.levels.size() && error == ERROR_SUCCESS; ++failing)
            error = held->openLevel(chain.levels[failing], mode);
        if (error != ERROR_SUCCESS)
            --failing;
    }
    if (error != ERROR_SUCCESS) {
        if (failedLevel)
            *failedLevel = failing;
        return error;
    }
    if (chainHeldHook())
        chainHeldHook()(*held);
    *out = std::move(held);
    return ERROR_SUCCESS;
}

DWORD HeldFolders::openLevel(const Level& level, Mode mode) {
    std::wstring name;
    if (!wideName(level.name, &name))
        return ERROR_INVALID_NAME;
    const std::string path = pathOf(level.name);
    const std::wstring expected = entryFinalPath(name);
    HANDLE parent = handles_.back().get();
    const bool machine = level.rule != Rule::UserFolder;
    SecurityDescriptor protectedList(kProtectedFolderSddl);
    if (machine && mode == Mode::Create && !protectedList.valid())
        return protectedList.error();
    // A found link or file is removed and the folder made again; a folder
    // that cannot be made to stay ours after that is given up.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Made or opened in one step, relative to the held parent and never
        // through a link at the name: making a folder by its path would make
        // it wherever a link there leads, even one that leads nowhere yet.
        relative_files::OpenRequest request;
        request.folder = parent;
        request.name = name;
        request.access = kHoldAccess;
        request.share = kHoldShare;
        request.disposition = mode == Mode::Create ? FILE_OPEN_IF : FILE_OPEN;
        request.options = FILE_DIRECTORY_FILE;
        request.security = machine && mode == Mode::Create ? protectedList.get() : nullptr;
        ScopedWin32Handle folder;
        bool made = false;
        const DWORD opened = relative_files::open(request, &folder, &made);
        if (opened == ERROR_DIRECTORY) {
            // Something that is not a folder stands there: a file, or a link
            // that Windows does not take for a folder. Looked at as itself.
            relative_files::OpenRequest look = request;
            look.access = FILE_READ_ATTRIBUTES;
            look.share = kShareAll;
            look.disposition = FILE_OPEN;
            look.options = 0;
            look.security = nullptr;
            ScopedWin32Handle found;
            BY_HANDLE_FILE_INFORMATION facts = {};
            const DWORD looked = relative_files::open(look, &found);
            if (looked != ERROR_SUCCESS)
                return looked;
            if (!factsOf(found.get(), &facts))
                return lastErrorOr(ERROR_CANT_ACCESS_FILE);
            found.reset();
            const bool link = (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if (mode == Mode::Existing)
                return link ? ERROR_CANT_ACCESS_FILE : ERROR_PATH_NOT_FOUND;
            // A file of that name is somebody's data, except in a folder made
            // fresh each time: no path leads through it.
            if (!link && level.rule != Rule::FreshMachineFolder)
                return ERROR_PATH_NOT_FOUND;
            const DWORD removed = removeAt(parent, finalPaths_.back(), name);
            if (removed != ERROR_SUCCESS)
                return removed;
            continue;
        }
        if (opened != ERROR_SUCCESS)
            return mode == Mode::Existing && isMissing(opened) ? ERROR_PATH_NOT_FOUND : opened;
        if (made && machine)
            tellProtected(path);
        BY_HANDLE_FILE_INFORMATION facts = {};
        std::wstring final;
        if (!factsOf(folder.get(), &facts) || !finalPathOf(folder.get(), &final))
            return lastErrorOr(ERROR_CANT_ACCESS_FILE);
        const bool link = (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (!link && !samePath(final, expected)) {
            // Opened through a link that the system does not show as one:
            // what was opened is its target, and no call removes the link
            // itself.
            return ERROR_CANT_ACCESS_FILE;
        }
        if (link) {
            if (mode == Mode::Existing)
                return ERROR_CANT_ACCESS_FILE;
            folder.reset();
            const DWORD removed = removeAt(parent, finalPaths_.back(), name);
            if (removed != ERROR_SUCCESS)
                return removed;
            continue;
        }
        bool administratorsOnly = false;
        if (machine) {
            const ChangeReach reach =
                level.rule == Rule::SharedMachineFolder ? ChangeReach::AncestorFolder : ChangeReach::Folder;
            ChangeJudgement judgement;
            // Unreadable, it is nobody's we know: an owner may always read it.
            if (JudgeObjectChanges(folder.get(), SE_FILE_OBJECT, reach, &judgement) != ERROR_SUCCESS)
                judgement = ChangeJudgement();
            if (level.rule == Rule::FreshMachineFolder && mode == Mode::Create && !made &&
                !judgement.ownedByAdministrators) {
                // Someone else's: what they left in it is not ours to keep,
                // nor the folder, whose owner may change its list at will.
                folder.reset();
                const DWORD removed = removeAt(parent, finalPaths_.back(), name);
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
            administratorsOnly = judgement.administratorsOnly();
        }
        administratorsOnly_ = administratorsOnly_ && administratorsOnly;
        paths_.push_back(path);
        finalPaths_.push_back(final);
        handles_.push_back(std::move(folder));
        return ERROR_SUCCESS;
    }
    // Made again and again, and each time something else stood there.
    return ERROR_CANT_ACCESS_FILE;
}

std::wstring HeldFolders::entryFinalPath(const std::wstring& name) const { return finalPaths_.back() + L"\\" + name; }

DWORD HeldFolders::removeEntry(const std::string& name) const {
    std::wstring wide;
    if (!wideName(name, &wide))
        return ERROR_INVALID_NAME;
    return removeAt(handle(), finalPaths_.back(), wide);
}

DWORD HeldFolders::removeInnermost() {
    if (handles_.size() < 2)
        return ERROR_INVALID_FUNCTION;
    const std::string path = paths_.back();
    std::wstring name;
    if (!wideName(path.substr(path.rfind('\\') + 1), &name))
        return ERROR_INVALID_NAME;
    handles_.pop_back();
    paths_.pop_back();
    finalPaths_.pop_back();
    return removeAt(handle(), finalPaths_.back(), name, false);
}

DWORD HeldFolders::openEntry(const std::string& name, DWORD access, DWORD share, unsigned long disposition,
                             unsigned long options, PSECURITY_DESCRIPTOR security, ScopedWin32Handle* file) const {
    std::wstring wide;
    if (!wideName(name, &wide))
        return ERROR_INVALID_NAME;
    relative_files::OpenRequest request;
    request.folder = handle();
    request.name = wide;
    request.access = access;
    request.share = share;
    request.disposition = disposition;
    request.options = options | FILE_NON_DIRECTORY_FILE;
    request.security = security;
    ScopedWin32Handle entry;
    bool made = false;
    const DWORD opened = relative_files::open(request, &entry, &made);
    if (opened != ERROR_SUCCESS)
        return opened;
    const DWORD checked = checkEntry(name, entry.get());
    if (checked != ERROR_SUCCESS) {
        // Made here, and yet not the plain file at its name (a second name
        // given to it meanwhile): not left behind as if it were one.
        if (made && (access & DELETE))
            relative_files::remove({entry.get(), handle(), wide}, false);
        return checked;
    }
    *file = std::move(entry);
    return ERROR_SUCCESS;
}

DWORD HeldFolders::createFile(const std::string& name, DWORD access, DWORD share, PSECURITY_DESCRIPTOR security,
                              DWORD flags, bool replace, ScopedWin32Handle* file) const {
    if (flags & ~static_cast<DWORD>(FILE_FLAG_DELETE_ON_CLOSE))
        return ERROR_INVALID_PARAMETER;
    if (replace) {
        const DWORD removed = removeEntry(name);
        if (removed != ERROR_SUCCESS)
            return removed;
    }
    // FILE_CREATE fails on any entry of that name, a link included: nothing
    // that stood there is opened, and nothing is made where a link leads.
    return openEntry(name, access | DELETE, share, FILE_CREATE,
                     (flags & FILE_FLAG_DELETE_ON_CLOSE) ? FILE_DELETE_ON_CLOSE : 0, security, file);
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
            // A file cut short is not left behind as if it were whole.
            removeFile(file.get(), name);
        } else if (!CloseHandle(file.release())) {
            call = "CloseHandle";
            error = lastErrorOr(ERROR_WRITE_FAULT);
            removeEntry(name);
        }
    }
    if (error != ERROR_SUCCESS && failedCall)
        *failedCall = call;
    return error;
}

DWORD HeldFolders::openFile(const std::string& name, DWORD access, DWORD share, ScopedWin32Handle* file) const {
    return openEntry(name, access, share, FILE_OPEN, 0, nullptr, file);
}

DWORD HeldFolders::openOrCreateFile(const std::string& name, DWORD access, DWORD share,
                                    ScopedWin32Handle* file) const {
    return openEntry(name, access, share, FILE_OPEN_IF, 0, nullptr, file);
}

DWORD HeldFolders::renameFile(HANDLE file, const std::string& from, const std::string& to) const {
    std::wstring wideFrom;
    std::wstring wideTo;
    if (!wideName(from, &wideFrom) || !wideName(to, &wideTo))
        return ERROR_INVALID_NAME;
    return relative_files::rename({file, handle(), wideFrom}, handle(), wideTo, false);
}

DWORD HeldFolders::removeFile(HANDLE file, const std::string& name) const {
    std::wstring wide;
    if (!wideName(name, &wide))
        return ERROR_INVALID_NAME;
    return relative_files::remove({file, handle(), wide}, false);
}

DWORD HeldFolders::checkEntry(const std::string& name, HANDLE file) const {
    std::wstring wide;
    if (!wideName(name, &wide))
        return ERROR_INVALID_NAME;
    BY_HANDLE_FILE_INFORMATION facts = {};
    const DWORD refusal = refusalOf(file, &facts);
    if (refusal != ERROR_SUCCESS)
        return refusal;
    if (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return ERROR_FILE_INVALID;
    std::wstring final;
    if (!finalPathOf(file, &final))
        return lastErrorOr(ERROR_CANT_ACCESS_FILE);
    return samePath(final, entryFinalPath(wide)) ? ERROR_SUCCESS : ERROR_CANT_ACCESS_FILE;
}

DWORD HeldFolders::checkPathNames(const std::string& name, HANDLE held) const {
    std::wstring wide;
    if (!wideName(name, &wide))
        return ERROR_INVALID_NAME;
    // As a reader opens it: through whatever stands on the path. The one
    // open by a full path, and it only looks.
    ScopedWin32Handle opened(CreateFileA(pathOf(name).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (opened.get() == INVALID_HANDLE_VALUE)
        return lastErrorOr(ERROR_OPEN_FAILED);
    BY_HANDLE_FILE_INFORMATION atPath = {};
    BY_HANDLE_FILE_INFORMATION ours = {};
    std::wstring final;
    if (!factsOf(opened.get(), &atPath) || !factsOf(held, &ours) || !finalPathOf(opened.get(), &final))
        return lastErrorOr(ERROR_CANT_ACCESS_FILE);
    if (atPath.dwVolumeSerialNumber != ours.dwVolumeSerialNumber || fileIndexOf(atPath) != fileIndexOf(ours) ||
        !samePath(final, entryFinalPath(wide)))
        return ERROR_FILE_INVALID;
    return ERROR_SUCCESS;
}

DWORD OpenFileInFolder(const std::string& folder, const std::string& name, DWORD access, DWORD share,
                       DWORD disposition, ScopedWin32Handle* file) {
    if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS && disposition != CREATE_NEW)
        return ERROR_INVALID_PARAMETER;
    std::shared_ptr<HeldFolders> held;
    const DWORD opened = HeldFolders::open({folder, {}}, HeldFolders::Mode::Existing, &held);
    if (opened != ERROR_SUCCESS)
        return opened;
    if (disposition == OPEN_EXISTING)
        return held->openFile(name, access, share, file);
    if (disposition == CREATE_NEW)
        return held->createFile(name, access, share, nullptr, 0, false, file);
    return held->openOrCreateFile(name, access, share, file);
}
