#include "foundation/folder_chains.h"

#include <algorithm>
#include <utility>

#include "foundation/logger.h"
#include "foundation/tstrings.h"

namespace {

using Rule = HeldFolders::Rule;

// Brask\Tolva under the user's data folder, where the lock, the packages and
// the image lie, followed by the given levels.
FolderChain braskTolva(const std::string& userData, std::vector<HeldFolders::Level> below) {
    FolderChain chain{userData, {{"Brask", Rule::UserFolder}, {"Tolva", Rule::UserFolder}}};
    chain.levels.insert(chain.levels.end(), below.begin(), below.end());
    return chain;
}

// The chain of an installed product's home and the levels below it, from
// the home's volume root. Components are split at either slash, and empty
// ones (a doubled or trailing separator) dropped.
FolderChain installedHome(const std::string& home, std::vector<std::string> below) {
    FolderChain chain;
    chain.localVolumeRoot = true;
    const bool onDrive = home.size() >= 3 && home[1] == ':' && (home[2] == '\\' || home[2] == '/');
    std::vector<std::string> names;
    if (onDrive) {
        chain.root = home.substr(0, 2) + "\\";
        tstrings::split(names, tstrings::replace(home.substr(3), "/", "\\"), "\\");
        names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
        chain.rootIsHome = names.empty();
    } else {
        // Kept whole, for HeldFolders::open to refuse and the log to name.
        chain.root = home.substr(0, home.find_last_not_of("\\/") + 1);
    }
    for (size_t i = 0; i < names.size(); ++i)
        chain.levels.push_back({names[i], i + 1 < names.size() ? Rule::AboveInstalledHome : Rule::InstalledHome});
    for (std::string& name : below)
        chain.levels.push_back({std::move(name), Rule::InstalledHome});
    return chain;
}

}  // namespace

FolderChain LockFolderChain(const std::string& userData) { return braskTolva(userData, {}); }

FolderChain PackageFolderChain(const std::string& userData, const std::string& kind, const std::string& version,
                               bool is64Bit) {
    return braskTolva(userData, {{kind + version + (is64Bit ? "_x64" : ""), Rule::UserFolder}});
}

FolderChain ImageFolderChain(const std::string& userData, const std::string& version) {
    return braskTolva(userData, {{"kessa" + version, Rule::UserFolder}});
}

FolderChain AutoUpdateFolderChain(const std::string& userData) {
    return {userData, {{"Quorvane", Rule::UserFolder}, {"Tolva", Rule::UserFolder}, {"AU", Rule::UserFolder}}};
}

FolderChain RuntimeSettingsFolderChain(const std::string& commonAppData) {
    return {commonAppData, {{"Quorvane", Rule::SharedMachineFolder}, {"Tolva", Rule::MachineFolder}}};
}

FolderChain ShortcutFolderChain(const std::string& commonAppData) {
    return {commonAppData, {{"Quorvane", Rule::SharedMachineFolder}, {"tmpinstall", Rule::FreshMachineFolder}}};
}

FolderChain DeployLibraryFolderChain(const std::string& home) { return installedHome(home, {"bin"}); }

FolderChain KitHomeFolderChain(const std::string& home) { return installedHome(home, {}); }

OpenedFolderChain OpenFolderChain(const FolderChain& chain, HeldFolders::Mode mode, const char* function,
                                  MissingFolder missing, const char* file, uint32_t line) {
    OpenedFolderChain opened;
    size_t failed = chain.levels.size();
    // An empty root is a folder whose query failed: nothing is opened by an
    // empty name, whatever CreateFile would make of it.
    if (!chain.root.empty())
        opened.error = HeldFolders::open(chain, mode, &opened.held, &failed);
    if (opened.error == ERROR_SUCCESS)
        return opened;
    if (!(IsNotThereError(opened.error) && missing == MissingFolder::Quiet))
        logSystemFailure(function, "Opening the folder " + chain.levelPath(failed), opened.error, file, line);
    return opened;
}
