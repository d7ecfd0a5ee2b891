#pragma once
// Folders below a known root that the elevated launchers work in, held open,
// and the entries in them, reached only from the held folders' handles: each
// level is opened relative to its parent, never through a link at its name,
// and held without delete sharing; every entry is made, opened, renamed and
// removed relative to its folder's handle; the only full paths are those
// handed to another program, checked right before (checkPathNames). A name
// may be an entry's short (8.3) name, as an administrator may write a home
// ("C:\PROGRA~1\..."): an entry is the one at its name when its final path
// is its folder's final path plus that name or plus the long name whose
// short name it is; paths keep the spelling given. Why is told in
// held_folders.cpp.

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "foundation/handle_release.h"

struct FolderChain;

// A chain of real folders below a known root, each held open without delete
// sharing for as long as the object lives (shared by the files held in it).
class HeldFolders {
public:
    // What a level of the chain is, and what becomes of one found there.
    enum class Rule {
        // A folder of the user's own (under LocalLow): any real folder.
        UserFolder,
        // A machine-wide folder that other programs of the maker may use too
        // (ProgramData\Quorvane): made with the protected access list; one
        // found keeps its list.
        SharedMachineFolder,
        // A machine-wide folder of the launchers (Quorvane\Tolva): made with
        // the protected list; one found that administrators own but others
        // may change gets it; one that someone else owns is kept as it is,
        // and what is in it is never the administrators' own.
        MachineFolder,
        // As MachineFolder, but one that someone else owns is emptied (each
        // entry removed as itself), removed and made again (Quorvane\tmpinstall).
        FreshMachineFolder,
        // A folder above an installed product's home (Existing mode only):
        // judged whether anyone but the administrators may delete or rename
        // what is in it, or the folder itself.
        AboveInstalledHome,
        // An installed product's home or a folder below it (Existing mode
        // only): judged whether anyone but the administrators may change it
        // or add, delete or rename what is in it.
        InstalledHome,
    };
    enum class Mode {
        Create,    // missing levels are made, and found ones put right
        Existing,  // nothing is made or changed: a missing level fails
    };
    struct Level {
        std::string name;  // one component
        Rule rule;
    };

    // Opens the chain's root (links on the way to it and at it are followed:
    // an administrator may have moved the profiles, and the user chooses the
    // temporary folder; a local volume's root is checked as FolderChain
    // says), then each level relative to the one above:
    //  - a real folder (its handle a folder, no reparse point, its final path
    //    the parent's plus its name or the long name whose short name it is)
    //    is held, and the levels below it are judged by that final path;
    //  - a junction, mount point or symbolic link found there is removed as
    //    the link itself and a real folder made (Create mode); a file there
    //    fails with ERROR_PATH_NOT_FOUND, but for a FreshMachineFolder, where
    //    it is removed the same way;
    //  - a link that the system does not show as one, so that it cannot be
    //    removed as itself (Wine follows a Unix link when opening it), fails
    //    with ERROR_CANT_ACCESS_FILE and nothing is removed.
    // Answers ERROR_SUCCESS and *out, or the Windows error with nothing held
    // and *failedLevel (when given) set to the failing level's index
    // (levels.size() for the root). In Existing mode a missing level answers
    // ERROR_PATH_NOT_FOUND; the installed rules in Create mode answer
    // ERROR_INVALID_PARAMETER. Logs nothing: OpenFolderChain (folder_chains.h)
    // opens a chain and logs its failure with chain.levelPath(*failedLevel).
    static DWORD open(const FolderChain& chain, Mode mode, std::shared_ptr<HeldFolders>* out,
                      size_t* failedLevel = nullptr);

    HeldFolders(const HeldFolders&) = delete;
    HeldFolders& operator=(const HeldFolders&) = delete;
    ~HeldFolders();

    // The innermost folder, in the ANSI form it was opened by, without a
    // trailing backslash: for log lines and for what is handed on.
    const std::string& path() const { return paths_.back(); }
    // path() + "\" + name.
    std::string pathOf(const std::string& name) const { return path() + "\\" + name; }
    // The innermost folder's handle, still owned here.
    HANDLE handle() const { return handles_.back().get(); }
    // Whether every level below the root was found or made owned by
    // Administrators, SYSTEM or TrustedInstaller, with no one else allowed a
    // change that reaches what is inside (judged as the levels were opened,
    // after any protected list was set).
    bool administratorsOnly() const { return administratorsOnly_; }
    // The index of the first judged level (a machine-wide or installed one;
    // the chain's levels.size() for a local volume's root, which is judged
    // first) that is not the administrators' alone, or kNoLevel.
    static constexpr size_t kNoLevel = static_cast<size_t>(-1);
    size_t firstLevelOpenToOthers() const { return firstOpenToOthers_; }

    // How many folders deep removeEntry goes, the removed folder counted:
    // twice what a path of MAX_PATH characters holds (each level takes at
    // least two), so more than the launchers or an installer ever make; a
    // deeper tree is somebody's doing, and each of its levels would stay
    // open until what is inside is gone.
    static constexpr size_t kMaxRemovalDepth = 256;

    // Removes what stands at name in the innermost folder, as that entry
    // itself: a link goes as the link, a real folder is emptied the same way
    // first, a read-only file with one name loses the attribute (a file with
    // a second name never does: its attributes are the other name's too).
    // Answers ERROR_SUCCESS (also when nothing is there), ERROR_CANT_ACCESS_FILE
    // when the entry opened is not the one at that name (a link the system
    // followed: nothing is removed), ERROR_FILENAME_EXCED_RANGE for folders
    // nested more than kMaxRemovalDepth deep (the deeper ones are left), or
    // the Windows error of the open or the removal (ERROR_SHARING_VIOLATION
    // while another handle shares no deletion; for a read-only file with a
    // second name, the error of a system without FileDispositionInformationEx).
    // On failure what was removed before stays removed.
    DWORD removeEntry(const std::string& name) const;

    // Lets the innermost folder go and removes it, as its parent's entry
    // and only when nothing is left in it: the chain then ends at the parent.
    // Answers ERROR_SUCCESS, ERROR_DIR_NOT_EMPTY, ERROR_INVALID_FUNCTION for
    // the root (which is never removed), or the error of the removal.
    DWORD removeInnermost();

    // Creates the file name in the innermost folder, new (never through
    // what stands there, a link included: that fails with ERROR_FILE_EXISTS),
    // with access (plus FILE_READ_ATTRIBUTES and DELETE), share, the security
    // descriptor (null: the folder's inherited list) and flags (0 or
    // FILE_FLAG_DELETE_ON_CLOSE; others are ERROR_INVALID_PARAMETER). With
    // replace, whatever stood at the name is removed first as that entry
    // itself (removeEntry). Answers ERROR_SUCCESS and *file, or the Windows
    // error with *file untouched (a file made but not found to be the entry
    // at its name is removed again).
    DWORD createFile(const std::string& name, DWORD access, DWORD share, PSECURITY_DESCRIPTOR security, DWORD flags,
                     bool replace, ScopedWin32Handle* file) const;

    // Writes size bytes to the file name in the innermost folder, created new
    // as createFile creates it (GENERIC_WRITE, no sharing, replace as there),
    // and closes it. Answers ERROR_SUCCESS, or the Windows error with the
    // failing call ("CreateFile", "WriteFile" or "CloseHandle") in
    // *failedCall when given; a file that this call made but could not write
    // whole is removed again.
    DWORD writeFile(const std::string& name, const void* bytes, DWORD size, bool replace,
                    const char** failedCall = nullptr) const;

    // Opens the existing file name in the innermost folder with access (plus
    // FILE_READ_ATTRIBUTES) and share, never through a link at the name, and
    // checks that it is the entry at that name (checkEntry). Answers
    // ERROR_SUCCESS and *file, or the error of the open or the check with
    // *file untouched.
    DWORD openFile(const std::string& name, DWORD access, DWORD share, ScopedWin32Handle* file) const;

    // As openFile, but a missing file is made (with the folder's inherited
    // list).
    DWORD openOrCreateFile(const std::string& name, DWORD access, DWORD share, ScopedWin32Handle* file) const;

    // Renames the file that file is open on (with DELETE access), the entry
    // from in the innermost folder, to to in the same folder; a name already
    // taken is never replaced (ERROR_FILE_EXISTS). Answers ERROR_SUCCESS or
    // the Windows error, with nothing renamed.
    DWORD renameFile(HANDLE file, const std::string& from, const std::string& to) const;

    // Marks the file that file is open on (with DELETE access), the entry
    // name in the innermost folder, for removal when its last handle closes.
    // Answers ERROR_SUCCESS or the Windows error.
    DWORD removeFile(HANDLE file, const std::string& name) const;

    // Whether the open handle is the plain file at name in the innermost
    // folder: not a reparse point or folder, one name only, and its final
    // path this folder's final path plus name, or plus the long name whose
    // short (8.3) name name is. Answers ERROR_SUCCESS,
    // ERROR_CANT_ACCESS_FILE (a link), ERROR_TOO_MANY_LINKS (a second name),
    // ERROR_FILE_INVALID (another file) or the error of a query.
    DWORD checkEntry(const std::string& name, HANDLE file) const;

    // Whether pathOf(name), opened as another program opens it (links
    // followed), is the file that held is open on: the same volume serial
    // number and file index, and a final path that is this folder's final
    // path plus name (or the long name whose short name name is), so that
    // no link stands on the path below the root (files are compared, not
    // spellings: the path may use short names).
    // Answers ERROR_SUCCESS, ERROR_FILE_INVALID or the error of a query.
    DWORD checkPathNames(const std::string& name, HANDLE held) const;

private:
    HeldFolders() = default;
    // Opens the chain's root and holds it.
    DWORD openRoot(const FolderChain& chain);
    // Opens one level below the innermost held folder and holds it.
    DWORD openLevel(const Level& level, Mode mode);
    // Opens name relative to the innermost folder as request asks and takes
    // the handle into *file once it is checked to be the entry at name;
    // a file the open made and the check refused is removed again.
    DWORD openEntry(const std::string& name, DWORD access, DWORD share, unsigned long disposition,
                    unsigned long options, PSECURITY_DESCRIPTOR security, ScopedWin32Handle* file) const;

    std::vector<std::string> paths_;       // root first
    std::vector<std::wstring> finalPaths_;  // root first
    std::vector<ScopedWin32Handle> handles_;
    bool administratorsOnly_ = true;
    size_t firstOpenToOthers_ = kNoLevel;
};

// Where a chain of held folders lies: a known root and the levels below it.
// Each chain the launchers use is spelled once, in its function of
// folder_chains.h.
struct FolderChain {
    std::string root;
    std::vector<HeldFolders::Level> levels;
    // The root is a local volume's root ("X:\"), judged as an installed
    // home's level (rootIsHome) and never followed elsewhere: another
    // machine's share, a network drive or a remote volume answers
    // ERROR_NOT_SUPPORTED (a file server can serve other bytes than those
    // judged), a drive letter that names a folder (subst)
    // ERROR_CANT_ACCESS_FILE, any other root ERROR_BAD_PATHNAME.
    bool localVolumeRoot = false;
    // With localVolumeRoot: the root is the home itself, judged as
    // InstalledHome; else a folder above the home, judged as
    // AboveInstalledHome.
    bool rootIsHome = false;

    // The root and the first count levels, joined by backslashes (a root
    // that ends in one gets no second): the path of a level, for log lines
    // (count past the end gives the innermost).
    std::string pathThrough(size_t count) const;
    // The innermost folder's path.
    std::string path() const { return pathThrough(levels.size()); }
    // The path of the level at index, the root for an index past the levels:
    // what failed, when HeldFolders::open answers index as *failedLevel.
    std::string levelPath(size_t index) const { return index < levels.size() ? pathThrough(index + 1) : root; }
};

// Whether error says that a file, or a folder on its way, is not there.
inline bool IsNotThereError(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Opens the file name in folder, a known root followed as HeldFolders::open
// follows its root, as disposition asks (OPEN_EXISTING, OPEN_ALWAYS or
// CREATE_NEW; any other is ERROR_INVALID_PARAMETER): never through a link at
// its name, and checked to be the plain file there with one name, its final
// path the folder's plus the name (HeldFolders::openFile, openOrCreateFile,
// createFile). For the logs in the user's temporary folder. Answers
// ERROR_SUCCESS and *file, or the Windows error (ERROR_CANT_ACCESS_FILE or
// ERROR_TOO_MANY_LINKS for a link at the name).
DWORD OpenFileInFolder(const std::string& folder, const std::string& name, DWORD access, DWORD share,
                       DWORD disposition, ScopedWin32Handle* file);
