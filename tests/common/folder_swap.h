#pragma once
// A held folder made a link in place, as Windows lets the owner of an empty
// folder make it a mount point while another program holds it (setting a
// reparse point takes FILE_WRITE_ATTRIBUTES, which no share mode refuses).
//
// Wine can do the like: right after a chain whose innermost folder is at is
// held (the held folders' seam), the folder is renamed away under the code's
// hands (/bin/mv: a Unix rename heeds no share mode) and a Unix symbolic link
// to victim put at its name. From then on a path through at leads into
// victim, while the held handle still names the folder itself; a create or
// open relative to that handle lands in the held folder, as on Windows.
//
// What Wine 8 does unlike Windows after such a swap, and how this stands in:
// - it renames and removes through a handle by the path it kept at the
//   open, so on the link's target: the seams of the relative file calls do
//   those for entries of the held folder in the folder itself (/bin/mv,
//   /bin/rm), as Windows does on the file object;
// - it answers a handle's final path and facts by that path too, looked up
//   again through the link: a handle's facts come right (from the file
//   itself) only while victim holds a file of the same name, and its final
//   path then names that file, which the seam of the final path puts back
//   under the held folder's name, as Windows answers. So a test puts a file
//   of each name the code uses in victim; they also show any write, rename
//   or delete that went there. A name victim lacks fails the code's check
//   of its entry, cleanly;
// - it deletes a delete-on-close file at its last close by that kept path,
//   and only while the path still names that file: one made in the held
//   folder after the swap stays there (measured), where Windows deletes the
//   file object's own. The seam of the relative open makes or opens such an
//   entry relative to the held folder opened again by its present name, so
//   that the path Wine keeps names the file itself, and the seam of the
//   final path names it under the held folder, as Windows answers.

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/file_links.h"
#include "foundation/held_folders.h"
#include "foundation/held_folders_internal.h"
#include "foundation/relative_files_internal.h"

namespace testutil {

class FolderSwap {
public:
    // Swaps the folder at (a Windows path, compared without regard to case)
    // for a link to victim once a chain that ends there is held; every other
    // chain is left alone.
    FolderSwap(const std::string& at, const std::string& victim) : at_(at), victim_(victim), moved_(at + ".held") {
        held_folders_internal::setChainHeldHookForTesting([this](const HeldFolders& chain) { onHeld(chain); });
        relative_files_internal::setOpenHookForTesting(
            [this](const relative_files::OpenRequest& request, ScopedWin32Handle* handle, bool* created) {
                return open(request, handle, created);
            });
        relative_files_internal::setRenameHookForTesting(
            [this](const relative_files::Entry& entry, HANDLE folder, const std::wstring& newName, bool replace) {
                return rename(entry, folder, newName, replace);
            });
        relative_files_internal::setRemovalHookForTesting(
            [this](const relative_files::Entry& entry, bool ignoreReadOnly) { return remove(entry, ignoreReadOnly); });
        held_folders_internal::setFinalPathHookForTesting(
            [this](HANDLE handle, std::wstring* path) { return finalPath(handle, path); });
    }
    ~FolderSwap() {
        held_folders_internal::setChainHeldHookForTesting(nullptr);
        relative_files_internal::setOpenHookForTesting(nullptr);
        relative_files_internal::setRenameHookForTesting(nullptr);
        relative_files_internal::setRemovalHookForTesting(nullptr);
        held_folders_internal::setFinalPathHookForTesting(nullptr);
        // The folder goes back to its name, so that the test's own clean-up
        // finds it there.
        if (swapped_ && removeUnixSymlink(at_))
            runUnixAndWaitFor("Z:\\bin\\mv", "/bin/mv \"" + unixPathOf(moved_) + "\" \"" + unixPathOf(at_) + "\"",
                              at_, true);
    }
    FolderSwap(const FolderSwap&) = delete;
    FolderSwap& operator=(const FolderSwap&) = delete;

    // Whether a chain ending at the folder was held and the folder swapped.
    bool swapped() const { return swapped_; }
    // Where the held folder is now.
    const std::string& heldPath() const { return moved_; }
    // What the seams did in the held folder, in order: "rename a -> b",
    // "remove a", "delete-on-close open a".
    std::vector<std::string> steps() const {
        std::lock_guard<std::mutex> guard(lock_);
        return steps_;
    }

private:
    static std::string narrow(const std::wstring& wide) {
        std::string out;
        for (wchar_t c : wide)
            out += static_cast<char>(c);
        return out;
    }

    void onHeld(const HeldFolders& chain) {
        if (swapped_ || lstrcmpiA(chain.path().c_str(), at_.c_str()) != 0)
            return;
        held_ = chain.handle();
        // Both as Wine answers them before the swap: the held folder's name,
        // and where the link leads.
        heldFinal_ = systemFinalPath(held_);
        {
            ScopedWin32Handle victim(CreateFileA(victim_.c_str(), FILE_READ_ATTRIBUTES,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            victimFinal_ = systemFinalPath(victim.get());
        }
        if (heldFinal_.empty() || victimFinal_.empty()) {
            ADD_FAILURE() << "no final path of " << at_ << " or " << victim_;
            return;
        }
        const std::string command = "/bin/mv \"" + unixPathOf(at_) + "\" \"" + unixPathOf(moved_) + "\"";
        if (!runUnixAndWaitFor("Z:\\bin\\mv", command, moved_, true) || !makeUnixSymlink(victim_, at_)) {
            ADD_FAILURE() << "could not swap " << at_ << " for a link to " << victim_;
            return;
        }
        movedFinal_ = systemFinalPath(openFolder(moved_).get());
        if (movedFinal_.empty()) {
            ADD_FAILURE() << "no final path of " << moved_;
            return;
        }
        swapped_ = true;
    }

    static ScopedWin32Handle openFolder(const std::string& path) {
        return ScopedWin32Handle(CreateFileA(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    }

    static std::wstring systemFinalPath(HANDLE handle) {
        wchar_t buffer[2048];
        const DWORD length = GetFinalPathNameByHandleW(handle, buffer, 2048, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        return length > 0 && length < 2048 ? std::wstring(buffer, length) : std::wstring();
    }

    static bool sameFile(HANDLE a, HANDLE b) {
        BY_HANDLE_FILE_INFORMATION first = {};
        BY_HANDLE_FILE_INFORMATION second = {};
        return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
               first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
               first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
    }

    static bool startsWithFolder(const std::wstring& path, const std::wstring& folder) {
        return path.size() > folder.size() && path[folder.size()] == L'\\' &&
               CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                    static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
    }

    // Windows' answer: a file in the held folder keeps its name under it,
    // where Wine now names victim's file of that name, or, for one that the
    // seam opened by the folder's present name, that name; a file in victim
    // (opened by a path through the link) is named there.
    bool finalPath(HANDLE handle, std::wstring* path) const {
        std::wstring final = systemFinalPath(handle);
        if (final.empty())
            return false;
        if (swapped_ && startsWithFolder(final, movedFinal_)) {
            *path = heldFinal_ + final.substr(movedFinal_.size());
            return true;
        }
        if (swapped_ && startsWithFolder(final, victimFinal_)) {
            const std::wstring rest = final.substr(victimFinal_.size());
            const std::wstring inHeld = std::wstring(moved_.begin(), moved_.end()) + rest;
            ScopedWin32Handle there(CreateFileW(inHeld.c_str(), FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            if (there.get() != INVALID_HANDLE_VALUE && sameFile(handle, there.get()))
                final = heldFinal_ + rest;
        }
        *path = final;
        return true;
    }

    // The held folder's path for a handle of it, or "" for any other.
    std::string movedFolderOf(HANDLE folder) const { return swapped_ && folder == held_ ? moved_ : std::string(); }

    DWORD open(const relative_files::OpenRequest& request, ScopedWin32Handle* handle, bool* created) {
        const std::string folder = movedFolderOf(request.folder);
        if (folder.empty() || !(request.options & FILE_DELETE_ON_CLOSE))
            return relative_files_internal::systemOpen(request, handle, created);
        const ScopedWin32Handle present = openFolder(folder);
        if (present.get() == INVALID_HANDLE_VALUE)
            return GetLastError();
        record("delete-on-close open " + narrow(request.name));
        relative_files::OpenRequest there = request;
        there.folder = present.get();
        return relative_files_internal::systemOpen(there, handle, created);
    }

    DWORD rename(const relative_files::Entry& entry, HANDLE folder, const std::wstring& newName, bool replace) {
        const std::string from = movedFolderOf(entry.folder);
        const std::string into = movedFolderOf(folder);
        if (from.empty() || into.empty())
            return relative_files_internal::systemRename(entry, folder, newName, replace);
        const std::string source = from + "\\" + narrow(entry.name);
        const std::string target = into + "\\" + narrow(newName);
        if (!replace && GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES)
            return ERROR_FILE_EXISTS;
        record("rename " + narrow(entry.name) + " -> " + narrow(newName));
        const std::string command = "/bin/mv -f \"" + unixPathOf(source) + "\" \"" + unixPathOf(target) + "\"";
        return runUnixAndWaitFor("Z:\\bin\\mv", command, source, false) ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
    }

    DWORD remove(const relative_files::Entry& entry, bool ignoreReadOnly) {
        const std::string folder = movedFolderOf(entry.folder);
        if (folder.empty())
            return relative_files_internal::systemRemove(entry, ignoreReadOnly);
        const std::string path = folder + "\\" + narrow(entry.name);
        record("remove " + narrow(entry.name));
        const bool isFolder = (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const std::string command =
            std::string(isFolder ? "/bin/rmdir \"" : "/bin/rm -f \"") + unixPathOf(path) + "\"";
        return runUnixAndWaitFor(isFolder ? "Z:\\bin\\rmdir" : "Z:\\bin\\rm", command, path, false)
                   ? ERROR_SUCCESS
                   : ERROR_GEN_FAILURE;
    }

    void record(const std::string& step) {
        std::lock_guard<std::mutex> guard(lock_);
        steps_.push_back(step);
    }

    std::string at_;
    std::string victim_;
    std::string moved_;
    HANDLE held_ = nullptr;
    std::wstring heldFinal_;
    std::wstring victimFinal_;
    std::wstring movedFinal_;
    bool swapped_ = false;
    mutable std::mutex lock_;
    std::vector<std::string> steps_;
};

}  // namespace testutil
