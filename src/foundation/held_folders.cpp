// Why the folders are held.
//
// Both launchers run elevated and work in folders that others can write: the
// user's LocalLow folder (which even the user's low-integrity programs
// write), folders under ProgramData (which any user may create first) and the
// user's temporary folder. A link there (junction, mount point, symbolic
// link) turns an elevated create, write or delete into one on any file of
// the machine, and holding a folder holds its place, not its name: the owner
// of an empty folder can make it a mount point in place while it is held. So:
// - each level below the root is opened and made relative to its parent's
//   handle, never following a link at its name, judged through its handle
//   (a real folder whose final path is the parent's plus its name), and held
//   open without delete sharing while files in it are used;
// - every entry is opened, made, renamed and removed relative to the held
//   folder's handle (relative_files.h), and judged through its own handle;
// - the only full paths are those handed to another program, each checked
//   right before (checkPathNames) to name the held file.
// Wine shows a Unix symbolic link to a folder as a reparse point, follows one
// to a file without showing it, and gives the target as the final path of a
// handle opened through either; the final-path checks catch both.
//
// A name may be a short (8.3) one: Windows and Wine open an entry by either
// of its names, and a final path (FILE_NAME_NORMALIZED) has the long ones.
// So an entry opened by a name that is not the last one of its final path is
// the entry at that name only when its folder lists it, under that long name
// and with its file index, with that name as its short name. The short name
// is read from that listing, through the held folder's handle: Wine 8
// answers no FileAlternateNameInformation for a handle (it is not
// implemented there), and Windows answers the short names it gives elsewhere
// (GetShortPathNameW, FindFirstFile) from the same listing. A level is
// judged while it is held without delete sharing, so neither of its names
// can change meanwhile. A link that the system follows at a short name is
// never taken for the entry there: its target is listed under names of its
// own.
#include "foundation/held_folders.h"

#include <aclapi.h>

#include <cctype>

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
using DriveTypeHook = std::function<UINT(const std::string&)>;
using DosDeviceHook = std::function<DWORD(const std::string&, std::wstring*)>;
using BeforeProtectionHook = std::function<void(const std::string&)>;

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
DriveTypeHook& driveTypeHook() {
    static DriveTypeHook* hook = new DriveTypeHook();
    return *hook;
}
DosDeviceHook& dosDeviceHook() {
    static DosDeviceHook* hook = new DosDeviceHook();
    return *hook;
}
BeforeProtectionHook& beforeProtectionHook() {
    static BeforeProtectionHook* hook = new BeforeProtectionHook();
    return *hook;
}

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

// Hands each entry of the folder that the handle is open on, "." and ".."
// among them, to visit until visit answers false; read through that handle,
// so they are the entries of the very folder that was checked. Answers
// ERROR_SUCCESS or the Windows error.
template <class Visit>
DWORD visitFolder(HANDLE folder, Visit&& visit) {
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
            if (!visit(*info))
                return ERROR_SUCCESS;
            if (info->NextEntryOffset == 0)
                break;
            at += info->NextEntryOffset;
        }
    }
}

// The names of the entries of the folder that the handle holds open
// (visitFolder), without "." and "..".
DWORD listFolder(HANDLE folder, std::vector<std::wstring>* names) {
    return visitFolder(folder, [names](const FILE_ID_BOTH_DIR_INFO& info) {
        std::wstring name(info.FileName, info.FileNameLength / sizeof(wchar_t));
        if (name != L"." && name != L"..")
            names->push_back(std::move(name));
        return true;
    });
}

// Whether the folder that the handle is open on lists the entry longName,
// no reparse point and of the file index index, with the short (8.3) name
// name. Read through a handle reopened from that one (no name is looked up
// again), so that the listing has a position of its own. Answers
// ERROR_SUCCESS with *listed, or the Windows error.
DWORD listedWithShortName(HANDLE folder, const std::wstring& longName, unsigned long long index,
                          const std::wstring& name, bool* listed) {
    *listed = false;
    ScopedWin32Handle listing(ReOpenFile(folder, FILE_LIST_DIRECTORY | SYNCHRONIZE, kShareAll,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    if (listing.get() == INVALID_HANDLE_VALUE)
        return lastErrorOr(ERROR_ACCESS_DENIED);
    return visitFolder(listing.get(), [&](const FILE_ID_BOTH_DIR_INFO& info) {
        const std::wstring entry(info.FileName, info.FileNameLength / sizeof(wchar_t));
        const std::wstring shortName(info.ShortName, info.ShortNameLength / sizeof(wchar_t));
        *listed = !shortName.empty() && samePath(shortName, name) && samePath(entry, longName) &&
                  static_cast<unsigned long long>(info.FileId.QuadPart) == index &&
                  !(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        return !*listed;
    });
}

// Whether final, the final path of an entry opened as name relative to the
// open folder whose final path is folderFinal (facts are the entry's), is
// the final path of the entry at name there: folderFinal and name, or
// folderFinal and the long name whose short (8.3) name is name. The system
// opens an entry by either of its names and answers the long one as its
// final path. A link that the system followed is never taken for the entry:
// its target's final path lies elsewhere, or, for a target in the same
// folder, names an entry whose short name is not the link's. Answers
// ERROR_SUCCESS, ERROR_CANT_ACCESS_FILE for any other entry, or the error of
// the listing.
DWORD namesEntryAt(HANDLE folder, const std::wstring& folderFinal, const std::wstring& name,
                   const std::wstring& final, const BY_HANDLE_FILE_INFORMATION& facts) {
    if (samePath(final, folderFinal + L"\\" + name))
        return ERROR_SUCCESS;
    const size_t cut = folderFinal.size();
    if (final.size() <= cut + 1 || final[cut] != L'\\' || !samePath(final.substr(0, cut), folderFinal))
        return ERROR_CANT_ACCESS_FILE;
    const std::wstring longName = final.substr(cut + 1);
    if (!relative_files::isOneComponent(longName))
        return ERROR_CANT_ACCESS_FILE;
    bool listed = false;
    const DWORD error = listedWithShortName(folder, longName, fileIndexOf(facts), name, &listed);
    if (error != ERROR_SUCCESS)
        return error;
    return listed ? ERROR_SUCCESS : ERROR_CANT_ACCESS_FILE;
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

// An entry opened as itself to be removed, and what it was found to be.
struct EntryToRemove {
    HANDLE parent = nullptr;
    std::wstring name;
    ScopedWin32Handle handle;
    BY_HANDLE_FILE_INFORMATION facts = {};
    std::wstring final;  // empty for a link, which is never judged by it

    relative_files::Entry entry() const { return {handle.get(), parent, name}; }
    bool link() const { return (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
    bool folder() const { return !link() && (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

// Opens the entry name of the open folder parent, whose final path is
// parentFinal, as that entry itself (a link is opened as the link where the
// system shows it), and judges it. Answers ERROR_SUCCESS and *entry,
// ERROR_CANT_ACCESS_FILE for anything that is not the entry at name
// (namesEntryAt: a link the system followed), or the error of the open
// (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when nothing is there) or of
// a query.
DWORD openToRemove(HANDLE parent, const std::wstring& parentFinal, const std::wstring& name, EntryToRemove* entry) {
    relative_files::OpenRequest request;
    request.folder = parent;
    request.name = name;
    request.access = DELETE | FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY;
    request.share = kShareAll;
    const DWORD opened = relative_files::open(request, &entry->handle);
    if (opened != ERROR_SUCCESS)
        return opened;
    entry->parent = parent;
    entry->name = name;
    if (!factsOf(entry->handle.get(), &entry->facts))
        return lastErrorOr(ERROR_CANT_ACCESS_FILE);
    if (entry->link())
        return ERROR_SUCCESS;
    if (!finalPathOf(entry->handle.get(), &entry->final))
        return lastErrorOr(ERROR_CANT_ACCESS_FILE);
    return namesEntryAt(parent, parentFinal, name, entry->final, entry->facts);
}

// Removes an entry that openToRemove judged, a folder without what is in
// it: a link goes as the link, a file with a second name loses this name
// alone, a read-only file with one name loses the attribute first.
DWORD removeJudged(const EntryToRemove& judged) {
    const relative_files::Entry entry = judged.entry();
    if (judged.link() || judged.folder())
        return relative_files::remove(entry, false);
    const bool readOnly = (judged.facts.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (judged.facts.nNumberOfLinks > 1)
        return removeSecondName(entry, readOnly);
    if (readOnly) {
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(judged.handle.get(), FileBasicInfo, &basic, sizeof basic))
            return lastErrorOr(ERROR_ACCESS_DENIED);
    }
    return relative_files::remove(entry, false);
}

// Removes the entry name of the open folder parent, whose final path is
// parentFinal, as that entry itself: a link goes as the link (Windows opens
// it itself); a real folder is emptied the same way first (with emptying) or
// must be empty; anything whose final path is another (a link the system
// followed) is left, with ERROR_CANT_ACCESS_FILE. Nothing there is success.
// Folders nested deeper than HeldFolders::kMaxRemovalDepth are left, with
// ERROR_FILENAME_EXCED_RANGE; what was removed before stays removed.
DWORD removeAt(HANDLE parent, const std::wstring& parentFinal, const std::wstring& name, bool emptying = true) {
    EntryToRemove top;
    DWORD error = openToRemove(parent, parentFinal, name, &top);
    if (error != ERROR_SUCCESS)
        return IsNotThereError(error) ? ERROR_SUCCESS : error;
    if (!top.folder() || !emptying)
        return removeJudged(top);
    // The folders being emptied, outermost first, each open (relative to the
    // one before) until what is inside is gone, with the names listed in it.
    // A stack of its own, not recursion: a tree that a user made thousands of
    // levels deep would exhaust the thread's stack, and the elevated process
    // with it.
    struct Level {
        EntryToRemove folder;
        std::vector<std::wstring> names;
        size_t next = 0;
    };
    std::vector<Level> levels(1);
    levels.back().folder = std::move(top);
    error = listFolder(levels.back().folder.handle.get(), &levels.back().names);
    while (error == ERROR_SUCCESS && !levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.names.size()) {
            // Every handle below is closed by now, so the folder is empty
            // and goes as its own handle closes.
            error = relative_files::remove(level.folder.entry(), false);
            levels.pop_back();
            continue;
        }
        EntryToRemove inside;
        error = openToRemove(level.folder.handle.get(), level.folder.final, level.names[level.next++], &inside);
        if (IsNotThereError(error)) {
            error = ERROR_SUCCESS;
        } else if (error == ERROR_SUCCESS && !inside.folder()) {
            error = removeJudged(inside);
        } else if (error == ERROR_SUCCESS && levels.size() >= HeldFolders::kMaxRemovalDepth) {
            error = ERROR_FILENAME_EXCED_RANGE;
        } else if (error == ERROR_SUCCESS) {
            Level deeper;
            deeper.folder = std::move(inside);
            error = listFolder(deeper.folder.handle.get(), &deeper.names);
            levels.push_back(std::move(deeper));
        }
    }
    return error;
}

// "X:\" and nothing else: a drive's root.
bool isDriveRoot(const std::string& root) {
    return root.size() == 3 && std::isalpha(static_cast<unsigned char>(root[0])) && root[1] == ':' && root[2] == '\\';
}

// A name on another machine: "\\server\share", in either slash.
bool isShareName(const std::string& path) {
    return path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
}

// What the drive letter of root ("X:\") names in the object namespace: the
// first target of its DOS device ("\Device\HarddiskVolume1" for a volume,
// "\??\C:\folder" for a drive that subst made). Answers ERROR_SUCCESS or
// the Windows error.
DWORD dosDeviceOf(const std::string& root, std::wstring* target) {
    if (dosDeviceHook())
        return dosDeviceHook()(root, target);
    const std::wstring device = tstrings::acpToUtf16(root.substr(0, 2));
    // A subst target may be as long as any path; the answer is a list of
    // strings, the first of them the one in use.
    for (size_t size = MAX_PATH;; size *= 2) {
        std::wstring buffer(size, L'\0');
        if (QueryDosDeviceW(device.c_str(), &buffer[0], static_cast<DWORD>(buffer.size())) != 0) {
            *target = buffer.c_str();
            return ERROR_SUCCESS;
        }
        const DWORD error = lastErrorOr(ERROR_FILE_NOT_FOUND);
        if (error != ERROR_INSUFFICIENT_BUFFER || size >= 0x10000)
            return error;
    }
}

// Whether the root handle, opened by the drive's root path, is that local
// volume's root: ERROR_SUCCESS, ERROR_NOT_SUPPORTED for a share or a remote
// file system, ERROR_CANT_ACCESS_FILE for a drive letter that names a folder
// (subst makes one, and the folder's owner decides what is in it), or the
// error of a query. Windows shows such a drive twice: its root's final path
// is the folder, and its DOS device names another DOS path ("\??\...").
DWORD checkVolumeRoot(HANDLE root, const std::string& drive, const std::wstring& final) {
    static const wchar_t kSharePrefix[] = L"\\\\?\\UNC\\";
    const size_t prefix = sizeof kSharePrefix / sizeof kSharePrefix[0] - 1;
    if (final.size() >= prefix && samePath(final.substr(0, prefix), kSharePrefix))
        return ERROR_NOT_SUPPORTED;
    if (!samePath(final, L"\\\\?\\" + tstrings::acpToUtf16(drive)))
        return ERROR_CANT_ACCESS_FILE;
    std::wstring device;
    const DWORD named = dosDeviceOf(drive, &device);
    if (named != ERROR_SUCCESS)
        return named;
    // "\??\", spelled so that no compiler reads a trigraph in it.
    static const wchar_t kDosPathPrefix[] = L"\\?\?\\";
    if (device.compare(0, 4, kDosPathPrefix) == 0)
        return ERROR_CANT_ACCESS_FILE;
    // Only a file on a remote file system has a remote protocol; a local one
    // answers the query with an error.
    FILE_REMOTE_PROTOCOL_INFO remote = {};
    remote.StructureVersion = 1;
    remote.StructureSize = sizeof remote;
    if (GetFileInformationByHandleEx(root, FileRemoteProtocolInfo, &remote, sizeof remote))
        return ERROR_NOT_SUPPORTED;
    return ERROR_SUCCESS;
}

// What a judged level must keep from everyone but the administrators: a
// folder above what is used only the deletion and renaming of what is in
// it; any other, also adding to it and writing it.
ChangeReach reachOf(HeldFolders::Rule rule) {
    return rule == HeldFolders::Rule::SharedMachineFolder || rule == HeldFolders::Rule::AboveInstalledHome
               ? ChangeReach::AncestorFolder
               : ChangeReach::Folder;
}

void tellProtected(const std::string& path, const char* sddl) {
    if (protectionObserver())
        protectionObserver()(path, sddl);
}

// Sets the protected list on the held level, the folder that held is open
// on, whose final path was judged to be expected. Through a handle reopened
// from the held one, so no name is looked up again; and with
// FILE_FLAG_OPEN_REPARSE_POINT, since a reopen follows a reparse point that
// is on the folder now: the owner of an empty folder may have made it a
// mount point in place since it was judged, and the list (inherited by all
// below) would go wherever that leads. The facts are read again through that
// handle, which stays on the folder itself whatever is set on it later.
// Answers ERROR_SUCCESS, with *link set when the folder has become a reparse
// point (nothing is set then); ERROR_CANT_ACCESS_FILE when its final path is
// another (a link the system does not show as one); or the Windows error.
// Only the list is set (no WRITE_OWNER asked): the folder was judged to have
// an administrative owner already.
DWORD protectHeldFolder(HANDLE held, const std::wstring& expected, const std::string& path, bool* link) {
    *link = false;
    if (beforeProtectionHook())
        beforeProtectionHook()(path);
    SecurityDescriptor descriptor(kProtectedFolderListSddl);
    if (!descriptor.valid())
        return descriptor.error();
    ScopedWin32Handle writable(ReOpenFile(held, FILE_READ_ATTRIBUTES | READ_CONTROL | WRITE_DAC, kShareAll,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    if (writable.get() == INVALID_HANDLE_VALUE)
        return lastErrorOr(ERROR_ACCESS_DENIED);
    BY_HANDLE_FILE_INFORMATION facts = {};
    if (!factsOf(writable.get(), &facts))
        return lastErrorOr(ERROR_CANT_ACCESS_FILE);
    if (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        *link = true;
        return ERROR_SUCCESS;
    }
    std::wstring final;
    if (!finalPathOf(writable.get(), &final))
        return lastErrorOr(ERROR_CANT_ACCESS_FILE);
    if (!samePath(final, expected))
        return ERROR_CANT_ACCESS_FILE;
    const DWORD error =
        SetSecurityInfo(writable.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, descriptor.dacl(), nullptr);
    if (error == ERROR_SUCCESS)
        tellProtected(path, kProtectedFolderListSddl);
    return error;
}

// Opens or makes a level as request asks. A level made with the protected
// list (request.security, naming Administrators as owner) by a token that
// may not assign that owner (a standard user's, where the launcher runs
// unelevated) is refused with ERROR_INVALID_OWNER: it is made with the list
// alone (listOnly) then, and its owner is its creator. *sddl tells which
// was given. Answers as relative_files::open.
DWORD openOrMakeLevel(relative_files::OpenRequest request, const SecurityDescriptor& listOnly,
                      ScopedWin32Handle* folder, bool* made, const char** sddl) {
    *sddl = kProtectedFolderSddl;
    const DWORD opened = relative_files::open(request, folder, made);
    if (opened != ERROR_INVALID_OWNER || !request.security)
        return opened;
    request.security = listOnly.get();
    *sddl = kProtectedFolderListSddl;
    return relative_files::open(request, folder, made);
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
void setDriveTypeHookForTesting(std::function<UINT(const std::string&)> hook) { driveTypeHook() = std::move(hook); }
void setDosDeviceHookForTesting(std::function<DWORD(const std::string& root, std::wstring* target)> hook) {
    dosDeviceHook() = std::move(hook);
}
void setBeforeProtectionHookForTesting(std::function<void(const std::string& path)> hook) {
    beforeProtectionHook() = std::move(hook);
}
}  // namespace held_folders_internal

std::string FolderChain::pathThrough(size_t count) const {
    std::string path = root;
    for (size_t i = 0; i < count && i < levels.size(); ++i)
        path += (!path.empty() && path.back() == '\\' ? "" : "\\") + levels[i].name;
    return path;
}

HeldFolders::~HeldFolders() = default;

DWORD HeldFolders::open(const FolderChain& chain, Mode mode, std::shared_ptr<HeldFolders>* out, size_t* failedLevel) {
    std::shared_ptr<HeldFolders> held(new HeldFolders());
    size_t failing = chain.levels.size();
    DWORD error = held->openRoot(chain);
    if (error == ERROR_SUCCESS) {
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

DWORD HeldFolders::openRoot(const FolderChain& chain) {
    if (chain.localVolumeRoot) {
        if (!isDriveRoot(chain.root))
            return isShareName(chain.root) ? ERROR_NOT_SUPPORTED : ERROR_BAD_PATHNAME;
        // A drive letter mapped to a share: the server answers for the files.
        const UINT type = driveTypeHook() ? driveTypeHook()(chain.root) : GetDriveTypeA(chain.root.c_str());
        if (type == DRIVE_REMOTE)
            return ERROR_NOT_SUPPORTED;
    }
    // Above the root, and at it, links are the system's, an administrator's
    // or the user's own choice of folder: the root is followed to wherever it
    // leads and held there.
    ScopedWin32Handle rootHandle(CreateFileA(chain.root.c_str(), kHoldAccess, kHoldShare, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::wstring rootFinal;
    BY_HANDLE_FILE_INFORMATION facts = {};
    if (rootHandle.get() == INVALID_HANDLE_VALUE || !factsOf(rootHandle.get(), &facts) ||
        !finalPathOf(rootHandle.get(), &rootFinal))
        return lastErrorOr(ERROR_PATH_NOT_FOUND);
    if (!(facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return ERROR_DIRECTORY;
    std::string rootPath = chain.root;
    if (chain.localVolumeRoot) {
        const DWORD error = checkVolumeRoot(rootHandle.get(), chain.root, rootFinal);
        if (error != ERROR_SUCCESS)
            return error;
        // Judged as the level it is: above the home (on Windows a drive's
        // root lets every user add folders, but delete or rename nothing in
        // it), or the home itself.
        const Rule rule = chain.rootIsHome ? Rule::InstalledHome : Rule::AboveInstalledHome;
        ChangeJudgement judgement;
        if (JudgeObjectChanges(rootHandle.get(), SE_FILE_OBJECT, reachOf(rule), &judgement) != ERROR_SUCCESS ||
            !judgement.administratorsOnly()) {
            administratorsOnly_ = false;
            firstOpenToOthers_ = chain.levels.size();
        }
        // "C:" and "\\?\C:": the levels below add their own backslash.
        rootPath.pop_back();
        rootFinal.pop_back();
    }
    paths_.push_back(std::move(rootPath));
    finalPaths_.push_back(std::move(rootFinal));
    handles_.push_back(std::move(rootHandle));
    return ERROR_SUCCESS;
}

DWORD HeldFolders::openLevel(const Level& level, Mode mode) {
    std::wstring name;
    if (!wideName(level.name, &name))
        return ERROR_INVALID_NAME;
    const std::string path = pathOf(level.name);
    HANDLE parent = handles_.back().get();
    const bool machine = level.rule != Rule::UserFolder;
    const bool installed = level.rule == Rule::AboveInstalledHome || level.rule == Rule::InstalledHome;
    // An installed product's folders are the product's: nothing is made or
    // put right there.
    if (installed && mode == Mode::Create)
        return ERROR_INVALID_PARAMETER;
    SecurityDescriptor protectedList(kProtectedFolderSddl);
    SecurityDescriptor listOnly(kProtectedFolderListSddl);
    if (machine && mode == Mode::Create && (!protectedList.valid() || !listOnly.valid()))
        return protectedList.valid() ? listOnly.error() : protectedList.error();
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
        const char* madeWith = nullptr;
        const DWORD opened = openOrMakeLevel(request, listOnly, &folder, &made, &madeWith);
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
            return mode == Mode::Existing && IsNotThereError(opened) ? ERROR_PATH_NOT_FOUND : opened;
        if (made && machine)
            tellProtected(path, madeWith);
        BY_HANDLE_FILE_INFORMATION facts = {};
        std::wstring final;
        if (!factsOf(folder.get(), &facts) || !finalPathOf(folder.get(), &final))
            return lastErrorOr(ERROR_CANT_ACCESS_FILE);
        const bool link = (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (!link) {
            // Judged while held without delete sharing, so neither of its
            // names can change meanwhile. Anything but the entry at name was
            // opened through a link that the system does not show as one:
            // what was opened is its target, and no call removes the link
            // itself.
            const DWORD named = namesEntryAt(parent, finalPaths_.back(), name, final, facts);
            if (named != ERROR_SUCCESS)
                return named;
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
            ChangeJudgement judgement;
            // Unreadable, it is nobody's we know: an owner may always read it.
            if (JudgeObjectChanges(folder.get(), SE_FILE_OBJECT, reachOf(level.rule), &judgement) != ERROR_SUCCESS)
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
                bool madeLink = false;
                const DWORD error = protectHeldFolder(folder.get(), final, path, &madeLink);
                if (error != ERROR_SUCCESS)
                    return error;
                if (madeLink) {
                    // Made a link in place since it was opened: removed as
                    // the link itself and made again, as one found there.
                    folder.reset();
                    const DWORD removed = removeAt(parent, finalPaths_.back(), name);
                    if (removed != ERROR_SUCCESS)
                        return removed;
                    continue;
                }
                judgement.closedToOthers = true;
            }
            administratorsOnly = judgement.administratorsOnly();
            // The root is handles_[0]; level i is handles_[i + 1].
            if (!administratorsOnly && firstOpenToOthers_ == kNoLevel)
                firstOpenToOthers_ = handles_.size() - 1;
        }
        administratorsOnly_ = administratorsOnly_ && administratorsOnly;
        // The name as given, for log lines and what is handed on; the final
        // path, long names only, for every level and entry below.
        paths_.push_back(path);
        finalPaths_.push_back(final);
        handles_.push_back(std::move(folder));
        return ERROR_SUCCESS;
    }
    // Made again and again, and each time something else stood there.
    return ERROR_CANT_ACCESS_FILE;
}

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
    return namesEntryAt(handle(), finalPaths_.back(), wide, final, facts);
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
    if (atPath.dwVolumeSerialNumber != ours.dwVolumeSerialNumber || fileIndexOf(atPath) != fileIndexOf(ours))
        return ERROR_FILE_INVALID;
    const DWORD named = namesEntryAt(handle(), finalPaths_.back(), wide, final, atPath);
    return named == ERROR_CANT_ACCESS_FILE ? ERROR_FILE_INVALID : named;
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
