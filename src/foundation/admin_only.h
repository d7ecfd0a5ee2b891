#pragma once
// Files, folders and kernel objects that only administrators may change.
//
// Both launchers run elevated and work in folders that others can write: the
// user's LocalLow folder (which even the user's low-integrity programs write)
// and folders under ProgramData (which any user may create first). A lock
// protects a file, not the path to it: a junction, mount point or symbolic
// link on the path turns an elevated create, write or delete into one on any
// file of the machine. So:
// - who owns an object, and who else may change it, is judged through a
//   handle to the very object;
// - what the launchers create in ProgramData gets a protected access list;
// - entries are opened, created and removed without following a link, and a
//   handle is checked to be the entry at its name through its final path
//   (Wine shows a Unix symbolic link to a folder as a reparse point, follows
//   one to a file without showing it, and gives the target as the final path
//   of a handle opened through either);
// - the folders below a known root are real folders, held open without
//   delete sharing while files in them are used: Windows then refuses to
//   rename or delete them, and refuses to rename a folder above them, so a
//   path through them names the folders that were checked.

#include <windows.h>
#include <accctrl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "foundation/handle_release.h"

// ---- Owners and access lists

// Whether sid is Administrators (S-1-5-32-544), LocalSystem (S-1-5-18) or
// TrustedInstaller (S-1-5-80-956008885-...). False for a null or invalid SID.
bool IsAdministrativeSid(PSID sid);

// Which rights count as changing an object.
enum class ChangeReach {
    // A file or a kernel object: its data (write, append), its access list or
    // owner, its name (delete).
    Object,
    // A folder whose entries are used: as Object, and adding, deleting or
    // renaming entries in it.
    Folder,
    // A folder further up the path: deleting or renaming what is inside, the
    // folder itself, its access list or owner. Adding entries reaches nothing
    // that is already there.
    AncestorFolder,
};

// True when the descriptor's owner is Administrators, SYSTEM or
// TrustedInstaller and no entry of its access list that applies to the
// object itself allows anyone else a right that reach counts, also through
// GENERIC_WRITE or GENERIC_ALL. A missing or NULL access list allows everyone
// everything. An owner may always change the access list, so an owner outside
// the three fails whatever the list says.
bool OnlyAdministratorsCanChange(PSECURITY_DESCRIPTOR descriptor, ChangeReach reach);

// Reads the owner and access list of the object through its handle (which
// needs READ_CONTROL) and judges them as OnlyAdministratorsCanChange does.
// False also when they cannot be read (logged at ERROR with what).
bool OnlyAdministratorsCanChangeObject(HANDLE object, SE_OBJECT_TYPE type, ChangeReach reach, const char* what);

// ---- Protected access lists

// Folders the launchers make under ProgramData: full control for
// Administrators and SYSTEM, read and execute for Users, inherited by what is
// inside (so users can still read the settings file); protected, so nothing
// comes from ProgramData's own list, which lets every user create files and
// folders.
extern const char kProtectedFolderSddl[];

// A kernel object owned by the Administrators group: full access for SYSTEM
// and Administrators, for everyone else only waiting on it and reading its
// security. A program of the user cannot make an object that Administrators
// own, so a reader can tell such an object from one that another program
// made first under its name.
extern const char kAdministratorsObjectSddl[];

// A security descriptor made from its SDDL text, freed once with the object.
class SecurityDescriptor {
public:
    // Converts sddl; on failure the object is empty and error() tells why.
    explicit SecurityDescriptor(const char* sddl);
    ~SecurityDescriptor();
    SecurityDescriptor(const SecurityDescriptor&) = delete;
    SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;

    bool valid() const { return descriptor_ != nullptr; }
    // ERROR_SUCCESS, or the error of the conversion.
    DWORD error() const { return error_; }
    // Attributes that give a new object this descriptor (not inheritable);
    // null when empty.
    SECURITY_ATTRIBUTES* attributes() { return valid() ? &attributes_ : nullptr; }
    // The descriptor's access list; null when empty or without one.
    PACL dacl() const;

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_ = {};
    DWORD error_ = ERROR_SUCCESS;
};

// ---- Entries without following links

// CreateFileA(path, access, share, no security attributes, disposition,
// FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT), so that a symbolic
// link or junction at the last component is opened itself and not followed,
// then refuses what was opened when it is
//  - a reparse point (last error ERROR_CANT_ACCESS_FILE),
//  - a file with more than one name, a hard link someone else made
//    (ERROR_TOO_MANY_LINKS),
//  - or when its facts cannot be read (that call's error).
// For files in the user's temporary folder (the logs). Returns the open
// handle, which the caller closes, or INVALID_HANDLE_VALUE with the last error
// set; a refused file is closed, never written, and left where it is.
HANDLE OpenNoLinkFile(const char* path, DWORD access, DWORD share, DWORD disposition);

// ---- Held folders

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
    };
    enum class Mode {
        Create,    // missing levels are made, and found ones put right
        Existing,  // nothing is made or changed: a missing level fails
    };
    struct Level {
        std::string name;
        Rule rule;
    };

    // Opens root (links on the way to it are followed: an administrator may
    // have moved the profiles), then each level below it in turn:
    //  - a real folder (its handle a folder, no reparse point, its final path
    //    the parent's plus its name) is held;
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
    // ERROR_PATH_NOT_FOUND.
    static DWORD open(const std::string& root, const std::vector<Level>& levels, Mode mode,
                      std::shared_ptr<HeldFolders>* out, size_t* failedLevel = nullptr);

    HeldFolders(const HeldFolders&) = delete;
    HeldFolders& operator=(const HeldFolders&) = delete;
    ~HeldFolders();

    // The innermost folder, in the ANSI form it was opened by, without a
    // trailing backslash.
    const std::string& path() const { return paths_.back(); }
    // path() + "\" + name.
    std::string pathOf(const std::string& name) const { return path() + "\\" + name; }
    // Whether every level below the root was found or made owned by
    // Administrators, SYSTEM or TrustedInstaller, with no one else allowed a
    // change that reaches what is inside (judged as the levels were opened,
    // after any protected list was set).
    bool administratorsOnly() const { return administratorsOnly_; }

    // Removes what stands at name in the innermost folder, as that entry
    // itself: a link goes as the link, a real folder is emptied the same way
    // first, a read-only file loses the attribute. Answers ERROR_SUCCESS (also
    // when nothing is there), ERROR_CANT_ACCESS_FILE when the entry opened is
    // not the one at that name (a link the system followed: nothing is
    // removed), or the Windows error of the open or the removal
    // (ERROR_SHARING_VIOLATION while another handle shares no deletion).
    DWORD removeEntry(const std::string& name) const;

    // Lets the innermost folder go and removes it, as its parent's entry
    // and only when nothing is left in it: the chain then ends at the parent.
    // Answers ERROR_SUCCESS, ERROR_DIR_NOT_EMPTY, ERROR_INVALID_FUNCTION for
    // the root (which is never removed), or the error of the removal.
    DWORD removeInnermost();

    // Creates the file name in the innermost folder, new (CREATE_NEW, never
    // through what stands there), with access (plus FILE_READ_ATTRIBUTES),
    // share, attributes (may be null) and extra flags (such as
    // FILE_FLAG_DELETE_ON_CLOSE). With replace, whatever stood at the name is
    // removed first as that entry itself (removeEntry). Answers ERROR_SUCCESS
    // and *file, or the Windows error with *file untouched.
    DWORD createFile(const std::string& name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* attributes,
                     DWORD flags, bool replace, ScopedWin32Handle* file) const;

    // Writes size bytes to the file name in the innermost folder, created new
    // as createFile creates it (GENERIC_WRITE, no sharing, replace as there),
    // and closes it. Answers ERROR_SUCCESS, or the Windows error with the
    // failing call ("CreateFile", "WriteFile" or "CloseHandle") in
    // *failedCall when given; a file that this call made but could not write
    // whole is removed again.
    DWORD writeFile(const std::string& name, const void* bytes, DWORD size, bool replace,
                    const char** failedCall = nullptr) const;

    // Opens the existing file name in the innermost folder with access (plus
    // FILE_READ_ATTRIBUTES) and share, without following a link, and checks
    // that it is the entry at that name (checkEntry). Answers ERROR_SUCCESS
    // and *file, or the error of the open or the check with *file untouched.
    DWORD openFile(const std::string& name, DWORD access, DWORD share, ScopedWin32Handle* file) const;

    // Whether the open handle is the plain file at name in the innermost
    // folder: not a reparse point or folder, one name only, and its final
    // path this folder's final path plus name. Answers ERROR_SUCCESS,
    // ERROR_CANT_ACCESS_FILE (a link), ERROR_TOO_MANY_LINKS (a second name),
    // ERROR_FILE_INVALID (another file) or the error of a query.
    DWORD checkEntry(const std::string& name, HANDLE file) const;

    // Whether pathOf(name), opened as another program opens it (links
    // followed), is the file that held is open on: the same volume serial
    // number and file index, and a final path that is this folder's final
    // path plus name, so that no link stands on the path below the root
    // (files are compared, not spellings: the path may use short names).
    // Answers ERROR_SUCCESS, ERROR_FILE_INVALID or the error of a query.
    DWORD checkPathNames(const std::string& name, HANDLE held) const;

private:
    HeldFolders() = default;
    // Opens one level below the innermost held folder and holds it.
    DWORD openLevel(const Level& level, Mode mode);
    // The final path that the entry name of the innermost folder has.
    std::wstring entryFinalPath(const std::string& name) const;
    // Takes opened (INVALID_HANDLE_VALUE when the open failed, with the last
    // error set, else fallback) into *file once it is checked to be the entry
    // at name (checkEntry); else closes it and answers why.
    DWORD adoptEntry(const std::string& name, HANDLE opened, DWORD fallback, ScopedWin32Handle* file) const;

    std::vector<std::string> paths_;       // root first
    std::vector<std::wstring> finalPaths_;  // root first
    std::vector<ScopedWin32Handle> handles_;
    bool administratorsOnly_ = true;
};
