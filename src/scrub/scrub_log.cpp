#include "scrub/scrub_log.h"

#include <cstdio>
#include <string>

#include "foundation/ansi_path.h"
#include "foundation/admin_only.h"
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
    if (wide.empty()) {
        // Without a temporary folder the name stays unexpanded, as a user
        // would write it.
        folder = "%TEMP%";
    } else if (SystemPathToAnsi(wide, folder)) {
        folder += "\\";
    } else {
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = folder + kLogName;
    if (path.size() >= kPathCapacity)
        return INVALID_HANDLE_VALUE;

    // The temporary folder is the user's: a link put at the log's name must
    // not take our appends to the file it names.
    HANDLE file = OpenNoLinkFile(path.c_str(), desiredAccess, FILE_SHARE_READ, creationDisposition);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        fprintf(stderr, "Create-File-Wrapper:%s", getSystemErrorDescription(error).c_str());
    }
    return file;
}

bool writeScrubLog(HANDLE file, const std::string& text) {
    if (file == INVALID_HANDLE_VALUE || file == nullptr)
        return false;
    DWORD written = 0;
    return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

}  // namespace tscrub
