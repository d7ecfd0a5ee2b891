#pragma once
// A file of an installed product's home that the elevated launchers load or
// start: the deployment library of a runtime, the runtime installer a kit
// leaves. It is used only while no one but the administrators can have
// changed it or what leads to it; else it counts as not there.

#include <windows.h>

#include <string>

#include "foundation/held_file.h"
#include "foundation/held_folders.h"

// Why a file of an installed home is not used.
struct InstalledFileRefusal {
    // The level or the file that failed, by its path.
    std::string where;
    // "opening" or "checking", for a step that failed with error.
    const char* step = "opening";
    // The Windows error of that step; ERROR_SUCCESS when it opened but
    // others than the administrators may change it.
    DWORD error = ERROR_SUCCESS;

    // Whether the file, or a folder on its way, is not there.
    bool missing() const { return IsNotThereError(error); }
    // "<step> <where> failed with <error text>", or "<where> may be changed
    // by others than Administrators, SYSTEM and TrustedInstaller".
    std::string text() const;
};

class InstalledFile {
public:
    // Holds the chain (FolderChain::localVolumeRoot: from the local volume's
    // root, never through a link below it) and the file name in its
    // innermost folder, opened as HeldFile::hold opens (for reading, shared
    // for reading only, never through a link, one name), and judges them:
    // the root and the folders above the home such that nobody else may
    // delete or rename what is in them, the home, the folders below it and
    // the file closed to everyone's changes but the administrators'. True
    // with the file and its folders held; false with *refusal, the file not
    // held, and the folders held when the chain itself opened (remove()
    // works then).
    bool hold(const FolderChain& chain, const std::string& name, InstalledFileRefusal* refusal);

    // Whether path(), opened as the loader or CreateProcess opens it, is the
    // held file (HeldFile::checkPath): call it right before handing it on.
    // ERROR_SUCCESS, ERROR_FILE_INVALID, ERROR_INVALID_HANDLE when nothing is
    // held, or the error of a query.
    DWORD checkPath() const { return file_.checkPath(); }

    // Whether the file is held: hold() answered true.
    bool isHeld() const { return file_.isHeld(); }

    // The file's path, as it is handed on.
    const std::string& path() const { return path_; }

    // Lets the file go and removes it relative to its held folder, as the
    // entry itself (HeldFolders::removeEntry). ERROR_SUCCESS (also when
    // nothing is there), ERROR_INVALID_HANDLE when the folders are not held,
    // or the Windows error of the removal.
    DWORD remove();

private:
    HeldFile file_;
    std::shared_ptr<const HeldFolders> folders_;
    std::string name_;
    std::string path_;
};
