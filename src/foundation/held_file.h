#pragma once
// A file this process keeps unchanged for a reader that comes later: open
// read-only and shared for reading only, so while it is held no other
// program can write, rename or delete it, and every reader that opens it for
// reading and shares reading (msiexec, GDI+) still can.
//
// The elevated launchers write their packages, cabinets and the welcome
// image into folders the user (and the user's low-integrity programs) may
// write; a file is held from the moment it is written or checked until its
// last reader is done, together with the folders it lies in (HeldFolders),
// so that its path keeps naming it.

#include <windows.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/held_folders.h"
#include "foundation/handle_release.h"

class HeldFile {
public:
    HeldFile() = default;
    HeldFile(HeldFile&&) noexcept = default;
    HeldFile& operator=(HeldFile&&) noexcept = default;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Opens the existing file name in the innermost of folder without
    // following a link (HeldFolders::openFile, GENERIC_READ, FILE_SHARE_READ)
    // and holds it and folder, releasing any file held before. Returns
    // ERROR_SUCCESS, or the Windows error of the open or the check
    // (ERROR_SHARING_VIOLATION while another handle may write the file,
    // ERROR_CANT_ACCESS_FILE for a link at the name) and then holds nothing.
    DWORD hold(std::shared_ptr<const HeldFolders> folder, const std::string& name);

    // Reads the whole held file from its start and compares it with bytes.
    // Returns ERROR_SUCCESS when equal, ERROR_FILE_INVALID when the size or a
    // byte differs, ERROR_INVALID_HANDLE when nothing is held, else the
    // Windows error of the read.
    DWORD verifyContent(const void* bytes, size_t size) const;

    // Reads the whole held file from its start into *bytes. Returns
    // ERROR_SUCCESS, ERROR_FILE_TOO_LARGE (bytes untouched) when it holds more
    // than maxBytes, ERROR_INVALID_HANDLE when nothing is held, else the
    // Windows error of the read.
    DWORD readAll(size_t maxBytes, std::string* bytes) const;

    // Whether path(), opened as a reader opens it (links followed), is the
    // held file and no link stands on it below the folders' root
    // (HeldFolders::checkPathNames). ERROR_SUCCESS, ERROR_FILE_INVALID,
    // ERROR_INVALID_HANDLE when nothing is held, or the error of a query.
    DWORD checkPath() const;

    bool isHeld() const { return file_.get() != nullptr; }
    // The held file's path in the folder ("" when nothing is held).
    const std::string& path() const { return path_; }
    // The open handle (read access only), or null; still owned here.
    HANDLE handle() const { return file_.get(); }
    // Closes the handle and lets the folders go: from then on others may
    // change the file again.
    void release();

private:
    ScopedWin32Handle file_;
    std::shared_ptr<const HeldFolders> folder_;
    std::string name_;
    std::string path_;
};

// Reads the whole open file from its start into *bytes. Returns
// ERROR_SUCCESS, ERROR_FILE_TOO_LARGE (bytes untouched) when it holds more
// than maxBytes, ERROR_FILE_INVALID when it ends before its size, else the
// Windows error of the read.
DWORD ReadWholeFile(HANDLE file, size_t maxBytes, std::string* bytes);

// Held files that one thread adds and another releases.
class HeldFiles {
public:
    void add(HeldFile file);
    void releaseAll();
    size_t count() const;

private:
    mutable std::mutex mutex_;
    std::vector<HeldFile> files_;
};
