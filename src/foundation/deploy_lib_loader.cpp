#include "foundation/deploy_lib_loader.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "foundation/deploy_lib_loader_internal.h"
#include "foundation/dll_internal.h"
#include "foundation/folder_chains.h"
#include "foundation/installed_file.h"
#include "foundation/logger.h"
#include "foundation/tstrings.h"

namespace deploy_lib_loader_internal {

bool buildRequest(int kind, uint32_t argument, StagerRequest& request) {
    if (kind < DeployLibLoader::kUserWebTolvaStatus || kind > DeployLibLoader::kResetUserPreviousDecisions)
        return false;
    // Every word is set, the reserved one too: the library gets no stack garbage.
    std::memset(&request, 0, sizeof request);
    request.size = sizeof(StagerRequest);
    request.version = 4;
    request.mode = 2;
    request.webStatus = kind == DeployLibLoader::kUserWebTolvaStatus ? 1 : 0;
    request.decisionsExist = kind == DeployLibLoader::kUserPreviousDecisionsExist ? 1 : 0;
    request.clearDecisions = kind == DeployLibLoader::kClearUserPreviousDecisions ? 1 : 0;
    request.resetDecisions = kind == DeployLibLoader::kResetUserPreviousDecisions ? 1 : 0;
    request.argument = argument;
    return true;
}

DWORD libraryLoadFlags(bool searchFlagsAvailable) {
    return searchFlagsAvailable ? LOAD_LIBRARY_SEARCH_SYSTEM32 : 0;
}

}  // namespace deploy_lib_loader_internal

namespace {

const char kCtor[] = "DeployLibLoader::DeployLibLoader";
const char kQuery[] = "DeployLibLoader::QueryDeployForUserStatus";

// A drive path ("C:\...") or a UNC path ("\\server\..."). Anything else would
// name the libraries relative to the current folder. A UNC home passes here
// and is refused with its folders, as a home on another machine.
bool isFullPath(const std::string& path) {
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
        (path[2] == '\\' || path[2] == '/'))
        return true;
    return path.size() >= 3 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
}

// Loads the held file by its path once the path is checked to name it, its
// own imports taken from the system folder alone (and from what is loaded
// already, by name). Null with the last error set; ERROR_NOT_SUPPORTED where
// the system lacks the search flags: there the loader would look for the
// imports beside the library first, among files nobody judged.
HMODULE loadHeld(const InstalledFile& file) {
    const DWORD flags = deploy_lib_loader_internal::libraryLoadFlags(dll_internal::searchFlagsAvailable());
    if (flags == 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    const DWORD checked = file.checkPath();
    if (checked != ERROR_SUCCESS) {
        SetLastError(checked);
        return nullptr;
    }
    return LoadLibraryExW(tstrings::acpToUtf16(file.path()).c_str(), nullptr, flags);
}

const char* queryName(int kind) {
    switch (kind) {
    case DeployLibLoader::kUserWebTolvaStatus:
        return "RegisterStagerEx: query userWebTolvaStatus";
    case DeployLibLoader::kUserPreviousDecisionsExist:
        return "RegisterStagerEx: query userPreviousDecisionsExist";
    case DeployLibLoader::kClearUserPreviousDecisions:
        return "RegisterStagerEx: query clearUserPreviousDecisions";
    default:
        return "RegisterStagerEx: query resetUserPreviousDecisions";
    }
}

}  // namespace

DeployLibLoader::DeployLibLoader(const std::string& tolvaHome) {
    if (tolvaHome.empty()) {
        TDS_LOG_ERROR(kCtor, "%s", "tolvaHome is empty. Fail to load deploy lib.");
        throw DeployLibLoaderError("tolvaHome is empty. Fail to load deploy lib");
    }
    TDS_LOG_INFO(kCtor, "DeployLibLoader: tolvaHome is %s", tolvaHome.c_str());
    if (!isFullPath(tolvaHome)) {
        TDS_LOG_ERROR(kCtor, "%s", "tolvaHome is not a full path. Fail to load deploy lib.");
        throw DeployLibLoaderError("tolvaHome is not a full path. Fail to load deploy lib");
    }
    const FolderChain bin = DeployLibraryFolderChain(tolvaHome);
    const std::string deployPath = bin.path() + "\\stager.dll";
    TDS_LOG_INFO(kCtor, "DeployLib path is %s", deployPath.c_str());

    // Both are judged before either is loaded: the deployment library
    // imports the C runtime from bin, whichever copy stands there.
    InstalledFile runtime;
    InstalledFile deploy;
    InstalledFileRefusal refusal;
    bool runtimeHeld = false;
    bool runtimeRefused = false;
    if (deploy.hold(bin, "stager.dll", &refusal)) {
        runtimeHeld = runtime.hold(bin, "msvcr100.dll", &refusal);
        // A runtime without its own copy may still work with the system's.
        runtimeRefused = !runtimeHeld && !refusal.missing();
    }
    if (!deploy.isHeld() || runtimeRefused) {
        TDS_LOG_ERROR(kCtor, "%s is not loaded: %s", (runtimeRefused ? runtime.path() : deployPath).c_str(),
                      refusal.text().c_str());
        TDS_LOG_ERROR(kCtor, "%s", "Failed to load Deploy library");
        throw DeployLibLoaderError("Failed to load Deploy library");
    }
    // The runtime first, so that the deployment library's import of it binds
    // to this copy, loaded by name; nothing else is taken from bin. Without
    // it, that import would be looked for in the system folder alone.
    if (runtimeHeld && !(runtimeLibrary_ = loadHeld(runtime)))
        failLoading(runtime.path(), GetLastError());
    if (!(deployLibrary_ = loadHeld(deploy)))
        failLoading(deployPath, GetLastError());
    registerStagerEx_ = reinterpret_cast<RegisterStagerExFn>(
        reinterpret_cast<void*>(GetProcAddress(deployLibrary_, "RegisterStagerEx")));
    if (!registerStagerEx_) {
        TDS_LOG_ERROR(kCtor, "%s", "Failed to GetProcAddress(RegisterStagerEx)");
        release();
        throw DeployLibLoaderError("Failed to GetProcAddress(RegisterStagerEx)");
    }
}

DeployLibLoader::~DeployLibLoader() { release(); }

void DeployLibLoader::failLoading(const std::string& path, DWORD error) {
    logSystemFailure(kCtor, "LoadLibraryEx(" + path + ")", error);
    TDS_LOG_ERROR(kCtor, "%s", "Failed to load Deploy library");
    release();
    throw DeployLibLoaderError("Failed to load Deploy library");
}

void DeployLibLoader::release() {
    registerStagerEx_ = nullptr;
    if (deployLibrary_) {
        FreeLibrary(deployLibrary_);
        deployLibrary_ = nullptr;
    }
    if (runtimeLibrary_) {
        FreeLibrary(runtimeLibrary_);
        runtimeLibrary_ = nullptr;
    }
}

int32_t DeployLibLoader::QueryDeployForUserStatus(int kind, uint32_t argument) {
    using namespace deploy_lib_loader_internal;
    StagerRequest request;
    if (!buildRequest(kind, argument, request)) {
        TDS_LOG_ERROR(kQuery, "unknown query kind %d", kind);
        return -1;
    }
    std::vector<StagerAnswer> answers(1);
    std::memset(answers.data(), 0, answers.size() * sizeof(StagerAnswer));
    StagerResult result = {};
    result.count = static_cast<uint32_t>(answers.size());
    result.answers = answers.data();

    TDS_LOG_INFO(kQuery, "%s", queryName(kind));
    TDS_LOG_INFO(kQuery, "%s", "Calling RegisterStagerEx...");
    if (!registerStagerEx_(&request, &result)) {
        TDS_LOG_ERROR(kQuery, "%s", "RegisterStagerEx call failed");
        return -1;
    }
    const int32_t answer = answers[0].queryResult;
    TDS_LOG_INFO(kQuery,
                 "RegisterStagerEx call returned query_res = %d ( 1 - yes/ok, 0 - no/(not found), -1 - error "
                 "during execution)",
                 static_cast<int>(answer));
    return answer;
}

bool DeployLibLoader::isTolvaPluginDisabled() {
    const bool result = QueryDeployForUserStatus(kUserWebTolvaStatus, 0) == 0;
    LogResult(result, "isTolvaPluginDisabled");
    return result;
}

bool DeployLibLoader::isPreviousSecurityDecisionsExist() {
    const bool result = QueryDeployForUserStatus(kUserPreviousDecisionsExist, 30) == 1;
    LogResult(result, "isPreviousSecurityDecisionsExist");
    return result;
}

bool DeployLibLoader::doClearUserPreviousDecisions() {
    const bool result = QueryDeployForUserStatus(kClearUserPreviousDecisions, 30) == 1;
    LogResult(result, "doClearUserPreviousDecisions");
    return result;
}

bool DeployLibLoader::doResetUserPreviousDecisions() {
    const bool result = QueryDeployForUserStatus(kResetUserPreviousDecisions, 0) == 1;
    LogResult(result, "doResetUserPreviousDecisions");
    return result;
}

void DeployLibLoader::LogResult(bool result, const char* name) {
    TDS_LOG_INFO("DeployLibLoader::LogResult", "DeployLibLoader::%s() %s", name ? name : "",
                 result ? "succeed" : "return false");
}
