#include "kit/kit_runtime_installer.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "foundation/executor.h"
#include "foundation/folder_chains.h"
#include "foundation/installed_file.h"
#include "foundation/logger.h"
#include "foundation/tstrings.h"
#include "kit/kit_registry.h"
#include "launcher/install_command_lines.h"
#include "launcher/msi_package.h"

int FileExists(const char* path) {
    if (!path)
        return 0;
    WIN32_FIND_DATAA data;
    HANDLE found = FindFirstFileA(path, &data);
    if (found == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(found);
    return 1;
}

bool KitOptionsSelectRuntime(const char* msiOptions) {
    if (!msiOptions)
        return true;
    return strstr(msiOptions, "PublickessaFeature") || strstr(msiOptions, "ADDLOCAL=ALL") ||
           !strstr(msiOptions, "ADDLOCAL");
}

bool BuildRuntimeInstallerArguments(const char* path, bool noStartMenu, const char* publicKessaDir,
                                    bool appendReboot, char* out, size_t capacity) {
    if (!out || capacity == 0)
        return false;
    const int n = snprintf(out, capacity,
                           noStartMenu ? "\"%s\" /s LAUNCHEDFROMVINDEL=1 NOSTARTMENU=1" : "\"%s\" /s LAUNCHEDFROMVINDEL=1",
                           path);
    bool ok = n >= 0 && static_cast<size_t>(n) < capacity;
    if (ok && publicKessaDir && publicKessaDir[0] != '\0')
        ok = AppendInstallDirProperty(out, capacity, publicKessaDir);
    if (ok && appendReboot)
        ok = AppendBounded(out, capacity, " REBOOT=ReallySuppress");
    if (!ok)
        out[0] = '\0';
    return ok;
}

void RunKitRuntimeInstaller(bool noStartMenu, const char* publicKessaDir, bool appendReboot) {
    const char* fn = "RunKitRuntimeInstaller";
    char home[2048];
    if (!FindVindelHome(home, sizeof home))
        return;
    // TolvaHome as the package writes it ends in a backslash.
    size_t length = strlen(home);
    while (length > 0 && home[length - 1] == '\\')
        home[--length] = '\0';
    // An empty home would make the path "\kessa.exe" at the root of the
    // current drive: nothing of ours to run or delete there.
    if (length == 0) {
        TDS_LOG_ERROR(fn, "The kit's TolvaHome is empty");
        return;
    }
    // Started elevated: only while nobody but the administrators can have
    // changed it since the kit's package placed it.
    InstalledFile installer;
    InstalledFileRefusal refusal;
    const FolderChain chain = KitHomeFolderChain(home);
    if (installer.hold(chain, "kessa.exe", &refusal)) {
        const std::string& path = installer.path();
        char arguments[2048];
        if (!BuildRuntimeInstallerArguments(path.c_str(), noStartMenu, publicKessaDir, appendReboot, arguments,
                                            sizeof arguments)) {
            TDS_LOG_ERROR(fn, "The runtime installer's arguments do not fit %d characters",
                          static_cast<int>(sizeof arguments));
        } else if (const DWORD checked = installer.checkPath()) {
            TDS_LOG_ERROR(fn, "%s is not started: %s", path.c_str(),
                          InstalledFileRefusal{path, "checking", checked}.text().c_str());
        } else {
            TDS_LOG_INFO(fn, "Running %s", arguments);
            // In its own home (held, so the path names it): the folder a
            // program starts in may be searched for its libraries, and this
            // launcher's own is often the user's Downloads.
            Executor::ExecProcessWaitForFinish(path, arguments, 1, INFINITE, nullptr, chain.path());
        }
    } else if (!refusal.missing()) {
        TDS_LOG_ERROR(fn, "%s is not started: %s", installer.path().c_str(), refusal.text().c_str());
    }
    // Gone whether it ran or not, as the entry itself in its held folder;
    // where the folders could not be held, nothing is removed by its path.
    const DWORD removed = installer.remove();
    if (removed != ERROR_SUCCESS && removed != ERROR_INVALID_HANDLE)
        logSystemFailure(fn, "Removing " + installer.path(), removed);
}
