#include "launcher/installation_lock.h"

#include <windows.h>

#include <shlobj.h>
#include <shlwapi.h>

#include <cstring>
#include <memory>
#include <string>

#include "foundation/folder_chains.h"
#include "foundation/logger.h"
#include "foundation/shell_utils.h"
#include "foundation/sys_info.h"
#include "foundation/tstrings.h"
#include "launcher/installation_lock_internal.h"

namespace {

const size_t kPathCapacity = MAX_PATH;
const char kFlagName[] = "TOLVA_INSTALL_FLAG";

// The lock and the folders it lies in, held together for the life of the
// lock: a folder swapped for a link after the lock was taken would send the
// next launcher's test elsewhere.
HANDLE gLock = INVALID_HANDLE_VALUE;
std::shared_ptr<const HeldFolders>& lockFolder() {
    static std::shared_ptr<const HeldFolders> folder;
    return folder;
}

// The per-user low-integrity local data folder; before Vista the roaming
// application-data folder.
bool systemUserDataFolder(char* buffer) { return GetAppDataLowDir(buffer); }

installation_lock_internal::UserDataFolderFn gUserDataFolder = systemUserDataFolder;

// Opens "<user data>\Brask\Tolva", each a real folder made when missing and
// held; null when the user data folder is unknown or a level cannot be made
// (logged with the path built so far).
std::shared_ptr<const HeldFolders> openLockFolder() {
    char base[kPathCapacity] = {};
    if (!gUserDataFolder(base))
        return nullptr;
    base[kPathCapacity - 1] = '\0';
    const FolderChain chain = LockFolderChain(base);
    std::shared_ptr<HeldFolders> folder;
    size_t failed = 0;
    const DWORD error = HeldFolders::open(chain, HeldFolders::Mode::Create, &folder, &failed);
    if (error != ERROR_SUCCESS) {
        // The root that cannot be opened fails the making of the first level.
        const std::string path = chain.levelPath(failed < chain.levels.size() ? failed : 0);
        TDS_LOG_INFO("GetInstallationFlagPath", "Fail to create directory %s\\, ErrorCode is %d", path.c_str(),
                     static_cast<int>(error));
        return nullptr;
    }
    return folder;
}

}  // namespace

namespace installation_lock_internal {
void setUserDataFolderForTesting(UserDataFolderFn function) {
    gUserDataFolder = function ? function : systemUserDataFolder;
}
}  // namespace installation_lock_internal

int GetInstallationFlagPath(char* buffer, size_t capacity) {
    if (!buffer || capacity < kPathCapacity) {
        TDS_LOG_INFO("GetInstallationFlagPath",
                     "Input flag name buffer size should be MAX_PATH to ensure that it is large enough to hold "
                     "the returned string.");
        return 0;
    }
    const std::shared_ptr<const HeldFolders> folder = openLockFolder();
    if (!folder)
        return 0;
    const std::string path = folder->pathOf(kFlagName);
    if (path.size() >= kPathCapacity)
        return 0;
    memcpy(buffer, path.c_str(), path.size() + 1);
    return 1;
}

bool IsAnotherInstallationInProgress() {
    const std::shared_ptr<const HeldFolders> folder = openLockFolder();
    if (!folder) {
        TDS_LOG_INFO("IsAnotherInstallationInProgress", "Fail to get the file path for Tolva install flag ");
        return false;
    }
    // The lock's holder shares no deletion, and a lock whose holder has ended
    // but whose file is still going denies access; a file left by a launcher
    // that crashed goes. Whatever stands at the name goes as itself: a link
    // there is never followed.
    const DWORD error = folder->removeEntry(kFlagName);
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

int SetInstallationFlag() {
    if (gLock != INVALID_HANDLE_VALUE)
        return 1;
    const std::shared_ptr<const HeldFolders> folder = openLockFolder();
    if (!folder || folder->pathOf(kFlagName).size() >= kPathCapacity) {
        TDS_LOG_INFO("SetInstallationFlag", "Fail to get the file path for Tolva install flag ");
        return 0;
    }
    ScopedWin32Handle file;
    const DWORD error = folder->createFile(kFlagName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                           FILE_FLAG_DELETE_ON_CLOSE, false, &file);
    if (error != ERROR_SUCCESS) {
        TDS_LOG_INFO("SetInstallationFlag", "Fail to set installation flag, ErrorCode is %d", static_cast<int>(error));
        return 0;
    }
    gLock = file.release();
    lockFolder() = folder;
    return 1;
}

void CloseInstallationFlag() {
    if (gLock != INVALID_HANDLE_VALUE) {
        CloseHandle(gLock);
        gLock = INVALID_HANDLE_VALUE;
    }
    lockFolder().reset();
}
