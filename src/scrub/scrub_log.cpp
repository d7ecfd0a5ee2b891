#include "scrub/scrub_log.h"

#include <cstdio>
#include <string>

#include "foundation/ansi_path.h"
#include "foundation/held_folders.h"
#include "foundation/sys_info.h"
#include "foundation/system_error_text.h"

namespace tscrub {
namespace {
const char kLogName[] = "TolvaScrub.log";
const size_t kPathCapacity = 240;
}  // namespace

HANDLE openScrubLog(DWORD desiredAccess, DWORD creationDisposition) {
    // The folder comes in UTF-16: GetTempPathA would turn a user name outside
    // the ANSI code page into "?"; such a folder is taken by its short name.
    const std::wstring wide = SysInfo::getTempDirW();
    std::string folder;
    std::string name = kLogName;
    if (wide.empty()) {
        // Without a temporary folder the name stays unexpanded, as a user
        // would write it, in the current folder.
        folder = ".";
        name = "%TEMP%" + name;
    } else if (!SystemPathToAnsi(wide, folder)) {
        return INVALID_HANDLE_VALUE;
    }
    if (folder.size() + 1 + name.size() >= kPathCapacity)
        return INVALID_HANDLE_VALUE;

    // The temporary folder is the user's: a link put at the log's name, or
    // on the way to it once the folder was looked up, must not take our
    // appends to the file it names. The log is opened relative to the
    // folder's handle.
    ScopedWin32Handle file;
    const DWORD error = OpenFileInFolder(folder, name, desiredAccess, FILE_SHARE_READ, creationDisposition, &file);
    if (error != ERROR_SUCCESS) {
        fprintf(stderr, "Create-File-Wrapper:%s", getSystemErrorDescription(error).c_str());
        return INVALID_HANDLE_VALUE;
    }
    return file.release();
}

bool writeScrubLog(HANDLE file, const std::string& text) {
    if (file == INVALID_HANDLE_VALUE || file == nullptr)
        return false;
    DWORD written = 0;
    return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

}  // namespace tscrub
