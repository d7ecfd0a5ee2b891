#include "foundation/browsers.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <stdexcept>

#include "foundation/executor.h"
#include "foundation/file_utils.h"
#include "foundation/folder_chains.h"
#include "foundation/logger.h"
#include "foundation/registry_key.h"
#include "foundation/sys_info.h"
#include "foundation/tds_error.h"
#include "foundation/tstrings.h"

namespace browsers {

namespace {

// Function-local statics: built on first use, never in cross-file order.
const std::string& clientsKey() {
    static const std::string key = "Software\\Clients\\StartMenuInternet";
    return key;
}
const std::string& ieName() {
    static const std::string name = "IEXPLORE.EXE";
    return name;
}
const std::string& firefoxName() {
    static const std::string name = "FIREFOX.EXE";
    return name;
}
const std::string& chromeName() {
    static const std::string name = "Google Chrome";
    return name;
}

bool hasChromeSubkey(const RegistryKey& clients) {
    // Chrome registers itself as "Google Chrome" plus a per-install suffix on
    // user-level installs, so only the beginning of the name is compared.
    const std::string& prefix = chromeName();
    for (const std::string& name : clients.enumSubkeys()) {
        if (name.size() >= prefix.size() &&
            tstrings::equals(name.substr(0, prefix.size()), prefix, 1))
            return true;
    }
    return false;
}

}  // namespace

std::string getDefaultBrowserPath() {
    // The shell answers only for an existing file, hence the empty probe file,
    // made and removed relative to the temporary folder held open: the folder
    // is the user's, and a link at the probe's name is never followed.
    const OpenedFolderChain opened =
        OpenFolderChain({FileUtils::stripTrailingSeparators(SysInfo::getTempDir()), {}},
                        HeldFolders::Mode::Existing, "browsers::getDefaultBrowserPath");
    if (opened.error != ERROR_SUCCESS)
        throw std::runtime_error("cannot create temp file");
    const std::shared_ptr<HeldFolders>& folder = opened.held;
    const std::string name = FileUtils::createTempFileIn(*folder, "tds", "html");
    char program[MAX_PATH] = {};
    const HINSTANCE answer = FindExecutableA(folder->pathOf(name).c_str(), nullptr, program);
    const DWORD error = GetLastError();
    // A probe that cannot be removed (a virus scanner holds it) leaves an
    // empty file behind, logged; the answer stands all the same.
    const DWORD removed = folder->removeEntry(name);
    if (removed != ERROR_SUCCESS)
        logSystemFailure("browsers::getDefaultBrowserPath", "Removing " + folder->pathOf(name), removed);
    if (reinterpret_cast<INT_PTR>(answer) > 32) {
        program[MAX_PATH - 1] = '\0';
        return program;
    }
    logSystemFailure("browsers::getDefaultBrowserPath", "FindExecutable", error);
    throw std::runtime_error("cannot find default browser");
}

bool launchDefault(const std::string& address) {
    try {
        const std::string browser = getDefaultBrowserPath();
        if (Executor::ExecProcessAsDesktopUser(browser, address, nullptr) != 0)
            throw std::runtime_error("execAsDesktopUser failed");
        return true;
    } catch (const std::exception& e) {
        TDS_LOG_ERROR("browsers::launchDefault", "%s", e.what());
        return false;
    }
}

bool launchDefaultInBackground(const std::string& address) {
    try {
        const std::string browser = getDefaultBrowserPath();
        // A launch that fails has logged why; nothing waits for its result.
        const DWORD queued = Executor::ExecProcessAsDesktopUserInBackground(browser, address, nullptr);
        if (queued != 0)
            throw std::runtime_error("execAsDesktopUser failed");
        return true;
    } catch (const std::exception& e) {
        TDS_LOG_ERROR("browsers::launchDefault", "%s", e.what());
        return false;
    }
}

bool isInstalled(int browserId, bool view32) {
    try {
        const RegistryKey& root = view32 ? RegistryKey::localMachine32 : RegistryKey::localMachine64;
        RegistryKey clients(root, clientsKey(), RegistryKey::Read);
        switch (browserId) {
            case INTERNET_EXPLORER:
                return clients.hasSubkey(ieName());
            case FIREFOX:
                return clients.hasSubkey(firefoxName());
            case CHROME:
                return hasChromeSubkey(clients);
            default:
                throw TdsError<std::logic_error>(std::logic_error("unexpected browserId"),
                                                 TDS_HERE("browsers::isInstalled"));
        }
    } catch (const std::exception& e) {
        TDS_LOG_EXCEPTION("browsers::isInstalled", e);
    } catch (...) {
        TDS_LOG_UNKNOWN_EXCEPTION("browsers::isInstalled");
    }
    return false;
}

}  // namespace browsers
