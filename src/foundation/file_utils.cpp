// The file-system half of FileUtils.
#include "foundation/file_utils.h"

#include <windows.h>

#include <memory>
#include <stdexcept>

#include "foundation/file_utils_internal.h"
#include "foundation/held_folders.h"
#include "foundation/logger.h"
#include "foundation/tstrings.h"

namespace {
// Never destroyed: a thread may make a temporary name while the process ends.
std::function<uint32_t()>& tickCountHook() {
    static auto* hook = new std::function<uint32_t()>();
    return *hook;
}
}  // namespace

namespace fileutils_internal {
void setTickCountHookForTesting(std::function<uint32_t()> hook) { tickCountHook() = std::move(hook); }
}  // namespace fileutils_internal

namespace FileUtils {

bool isReadable(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

bool exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string createTempFile(const std::string& prefix, const std::string& extension,
                           const std::string& directory) {
    // An empty folder would make the base "\" and put the file at the root
    // of the current drive.
    const std::string folderPath = stripTrailingSeparators(directory);
    std::shared_ptr<HeldFolders> folder;
    if (folderPath.empty() || HeldFolders::open({folderPath, {}}, HeldFolders::Mode::Existing, &folder) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create temp file");
    return folder->pathOf(createTempFileIn(*folder, prefix, extension));
}

std::string createTempFileIn(const HeldFolders& folder, const std::string& prefix, const std::string& extension) {
    const uint32_t t = tickCountHook() ? tickCountHook()() : GetTickCount();
    for (int n = 0; n < 100; ++n) {
        // The tick count plus n, taken as a signed 32-bit number: past 2^31
        // ticks the name carries a minus sign.
        const int32_t number = static_cast<int32_t>(static_cast<uint32_t>(t) + static_cast<uint32_t>(n));
        const std::string name = prefix + tstrings::toString(number) + "." + extension;
        // Made new relative to the folder: a name taken, by a link too, is
        // passed over, never written through.
        ScopedWin32Handle file;
        if (folder.createFile(name, GENERIC_WRITE, 0, nullptr, 0, false, &file) == ERROR_SUCCESS)
            return name;
    }
    throw std::runtime_error("cannot create temp file");
}

void deleteFile(const std::string& path) {
    if (DeleteFileA(path.c_str()))
        return;
    const DWORD error = GetLastError();
    logSystemFailure("FileUtils::deleteFile", "DeleteFile(" + path + ")", error);
    throw std::runtime_error("DeleteFile failed");
}

bool tryDeleteFile(const std::string& path) {
    try {
        deleteFile(path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace FileUtils
