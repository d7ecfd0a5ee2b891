#include "foundation/folder_chains.h"

namespace {

using Rule = HeldFolders::Rule;

// Brask\Tolva under the user's data folder, where the lock, the packages and
// the image lie, followed by the given levels.
FolderChain braskTolva(const std::string& userData, std::vector<HeldFolders::Level> below) {
    FolderChain chain{userData, {{"Brask", Rule::UserFolder}, {"Tolva", Rule::UserFolder}}};
    chain.levels.insert(chain.levels.end(), below.begin(), below.end());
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
