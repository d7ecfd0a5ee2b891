#pragma once
// The runtime settings file, "<common app data>\Quorvane\Tolva\tolva.settings.cfg".
// It steers every elevated run of both launchers, and it lies in a
// machine-wide folder where other users may be able to create files: it is
// read, rewritten or deleted only while no one but administrators can have
// written it, nor changed the folders it lies in; and every step, from the
// judgement to the write, goes through the handles of its held folders
// (HeldFolders), never by its path.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/handle_release.h"
#include "foundation/held_folders.h"

class SettingsConfig;

enum class RuntimeFileTrust {
    Absent,     // nothing of that name
    Trusted,    // owned by Administrators, SYSTEM or TrustedInstaller, and only they may change it or its folders
    Untrusted,  // anything else, also a file whose owner and access list cannot be read
};

// The folders of the runtime settings file at utf8Path
// (RuntimeSettingsFolderChain: real folders, never a link followed), held
// while the object lives. The file counts only when both folders are owned
// by administrators and closed to everyone else's changes that reach the
// file (HeldFolders::administratorsOnly), and the file itself is.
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

    // Writes context's export as the file, through the held folder: a
    // Trusted file is replaced (its access list kept, line breaks CR LF), a
    // missing one made with the settings library's access list for a new
    // file; either is made owned by the Administrators group (by the token's
    // default owner where the token may not name the group). An Untrusted
    // one is left as it is. The bytes go to a temporary
    // file made new beside it and flushed; then the old file is renamed to
    // the backup name, the new one to the file's name, and the backup
    // removed, each step relative to the folder. When a step fails, what was
    // there is put back. Answers the judgement, and in *result 0 or the
    // settings library's code of the failure: 311 without the folders, 304
    // when a file cannot be made or renamed, 306 when the write or the flush
    // fails, 200 or the library's own when it gives no bytes. Each failure is
    // logged at ERROR with its path.
    RuntimeFileTrust write(const SettingsConfig& context, int32_t* result) const;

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
// nobody can write, rename or delete a file judged Trusted, nor its folders.
// A file that another program holds open without sharing it so is judged
// without being held (reading it then fails). Never throws; a path that
// cannot be converted is Untrusted.
class RuntimeFileGuard : private RuntimeFileFolder {
public:
    explicit RuntimeFileGuard(const std::string& utf8Path);

    RuntimeFileTrust trust() const { return trust_; }

    // Reads the whole held file through its handle into *bytes. Answers 0,
    // or the settings library's code for a file read by its path: 304 when
    // nothing is held (a file that another program holds), 315 for a file
    // of 1 MiB or more, 307 when the read fails.
    int32_t read(std::string* bytes) const;

private:
    ScopedWin32Handle file_;
    RuntimeFileTrust trust_ = RuntimeFileTrust::Untrusted;
};
