#pragma once
// The runtime settings file steers every elevated run of both launchers, and
// it lies in a machine-wide folder where other users may be able to create
// files: it is read, rewritten or deleted only while no one but
// administrators can have written it, nor changed the folders it lies in.

#include <windows.h>

#include <memory>
#include <string>

#include "foundation/admin_only.h"
#include "foundation/handle_release.h"

enum class RuntimeFileTrust {
    Absent,     // nothing of that name
    Trusted,    // owned by Administrators, SYSTEM or TrustedInstaller, and only they may change it or its folders
    Untrusted,  // anything else, also a file whose owner and access list cannot be read
};

// The folders of the runtime settings file at utf8Path,
// "<common app data>\Quorvane\Tolva" (HeldFolders: real folders, never a link
// followed), held while the object lives. The file counts only when both
// folders are owned by administrators and closed to everyone else's changes
// that reach the file (HeldFolders::administratorsOnly), and the file itself
// is.
class RuntimeFileFolder {
public:
    // With prepare, missing folders are made with the protected access list
    // and a Tolva folder that administrators own but others may change gets
    // it (HeldFolders::Mode::Create); without, nothing is made or changed.
    // Never throws.
    RuntimeFileFolder(const std::string& utf8Path, bool prepare);

    // Whether the folders are there and held; else error() says why
    // (ERROR_PATH_NOT_FOUND when one is missing or not a folder).
    bool held() const { return folders_ != nullptr; }
    DWORD error() const { return error_; }

    // Judges what stands at the file's name now, without holding it: Absent
    // (also when the folders are not there), Trusted or Untrusted.
    RuntimeFileTrust judge() const;

    // Deletes the file when it is judged Trusted, through the handle it was
    // judged by, so that no other file can take its place in between.
    // Answers the judgement; Absent and Untrusted files are left. A delete
    // that fails is logged at ERROR and its Windows error put in *error
    // (ERROR_SUCCESS otherwise).
    RuntimeFileTrust deleteIfTrusted(DWORD* error) const;

protected:
    // Opens the file (never through a link) for access and judges it: *file
    // gets the handle when it opened, *error the error when it did not (then
    // Absent for a missing file or folder, else Untrusted).
    RuntimeFileTrust open(DWORD access, DWORD share, ScopedWin32Handle* file, DWORD* error) const;

    std::shared_ptr<const HeldFolders> folders_;
    DWORD error_ = ERROR_PATH_NOT_FOUND;
    std::string utf8Path_;
};

// Holds the runtime settings file for reading, shared for reading only, and
// judges what it holds; nothing is made or changed. While the guard lives
// nobody can write, rename or delete a file judged Trusted, nor its folders,
// so a read by its name reads the file that was judged. A file that another
// program holds open without sharing it so is judged without being held
// (reading it then fails). Never throws; a path that cannot be converted is
// Untrusted.
class RuntimeFileGuard : private RuntimeFileFolder {
public:
    explicit RuntimeFileGuard(const std::string& utf8Path);

    RuntimeFileTrust trust() const { return trust_; }

private:
    ScopedWin32Handle file_;
    RuntimeFileTrust trust_ = RuntimeFileTrust::Untrusted;
};
