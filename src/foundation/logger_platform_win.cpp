// The Windows half of the logger: a share-mode open relative to the log's
// folder that keeps other writers out and refuses a link at the log's name,
// then the CRT's text mode on it,
// so every "\n" reaches the file as CR LF.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "foundation/ansi_path.h"
#include "foundation/file_utils.h"
#include "foundation/held_folders.h"
#include "foundation/logger_internal.h"
#include "foundation/sys_info.h"
#include "foundation/system_error_text.h"
#include "foundation/tstrings.h"

namespace logger_internal {

LocalTime localTime() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

uint32_t currentProcessId() { return GetCurrentProcessId(); }
uint32_t currentThreadId() { return GetCurrentThreadId(); }

int openForAppend(const std::string& path) {
    // The temporary folder is the user's: the CRT's own open would follow a
    // link put at the log's name, or on the way to it once the folder was
    // looked up, and append our lines, with our rights, to whatever file it
    // names. The log is opened relative to its folder's handle instead.
    const size_t cut = path.find_last_of('\\');
    if (cut == std::string::npos || cut == 0 || cut + 1 == path.size())
        return -1;
    ScopedWin32Handle file;
    const DWORD error =
        OpenFileInFolder(path.substr(0, cut), path.substr(cut + 1), GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, &file);
    if (error != ERROR_SUCCESS)
        return error == ERROR_CANT_ACCESS_FILE || error == ERROR_TOO_MANY_LINKS ? kOpenRefused : -1;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_WRONLY | _O_APPEND | _O_TEXT);
    if (fd != -1)
        file.release();
    return fd;
}

void writeAndClose(int fd, const std::string& text) {
    _write(fd, text.data(), static_cast<unsigned>(text.size()));
    _close(fd);
}

std::string defaultLogPath(const char* fileName) {
    const std::wstring wide = SysInfo::getTempDirW();
    std::string folder;
    // A temporary folder with no ANSI path at all leaves logging off: the
    // bare name would put the log in whatever folder is current, and an
    // elevated run's is often the system folder. The run itself stops with a
    // box that names the folder.
    if (!wide.empty() && !SystemPathToAnsi(wide, folder))
        return std::string();
    return FileUtils::combinePath(folder, fileName);
}

std::string processName() {
    try {
        // The file's own name when the code page can spell it, even where
        // its folder is taken by the short name: "kessa-setup.exe" stays
        // readable in C:\Users\<name outside the code page>\Downloads.
        // A name the code page cannot spell is given by its short name,
        // which is ASCII like the rest of the line's fixed parts.
        const std::wstring wide = SysInfo::getProcessModulePathW();
        const size_t cut = wide.find_last_of(L"\\/");
        std::string name;
        if (tstrings::toAcpExact(cut == std::wstring::npos ? wide : wide.substr(cut + 1), name))
            return name;
        return FileUtils::basename(SysInfo::getProcessModulePath());
    } catch (...) {
        return "Unknown";
    }
}

void sleepMilliseconds(unsigned ms) { Sleep(ms); }

std::string failureText(const std::string& what, uint32_t code) { return formatFailure(what, code); }

}  // namespace logger_internal
