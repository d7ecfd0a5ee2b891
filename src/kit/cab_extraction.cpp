#include "kit/cab_extraction.h"

#include <sddl.h>

#include <utility>

#include "foundation/callback_guard.h"
#include "foundation/logger.h"
#include "foundation/system_error_text.h"
#include "foundation/tstrings.h"
#include "foundation/registry_view.h"
#include "foundation/shell_utils.h"
#include "foundation/version_split.h"
#include "launcher/msi_package.h"
#include "launcher/product_identity.h"

const char kCabExtractEventName[] = "BraskVindelCabExtractWaitEvent";
const char kCabExtractEventSddl[] = "O:BAD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x120000;;;WD)";

const KitCabinet kKitCabinets[4] = {
    {"ss", "TOLVA_CAB9", 110},
    {"st", "TOLVA_CAB10", 111},
    {"sj", "TOLVA_CAB7", 108},
    {"sz", "TOLVA_CAB11", 112},
};

std::string GetCabinetFileName(const char* prefix, const char* version) {
    char major[64], minor[64], micro[64], update[64];
    SplitVersionString(version, major, minor, micro, update, sizeof major);
    return std::string(prefix) + major + minor + micro + update + "0.cab";
}

std::string GetKitPackageFolder(bool is64Bit) {
    char base[MAX_PATH] = {};
    if (!GetAppDataLowDir(base))
        return std::string();
    std::string folder = std::string(base) + "\\Brask\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    folder += "Tolva\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    folder += std::string("vindel") + GetCurrentRuntimeVersion() + (is64Bit ? "_x64" : "");
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

HANDLE CreateCabExtractEvent() {
    // Owned by the Administrators group, which an elevated token (and
    // SYSTEM's) may name as owner; a token that may not (ERROR_INVALID_OWNER)
    // gets its default owner, which the package then refuses.
    const std::string sddls[] = {kCabExtractEventSddl, std::string(kCabExtractEventSddl).substr(4)};
    DWORD error = ERROR_SUCCESS;
    for (const std::string& sddl : sddls) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                  nullptr)) {
            error = GetLastError();
            break;
        }
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
        HANDLE event = CreateEventA(&attributes, TRUE, FALSE, kCabExtractEventName);
        error = GetLastError();
        LocalFree(descriptor);
        if (event && error == ERROR_ALREADY_EXISTS) {
            // Made by someone else first: its security is theirs, and they
            // may set it before any cabinet is written.
            CloseHandle(event);
            break;
        }
        if (event)
            return event;
        if (error != ERROR_INVALID_OWNER)
            break;
    }
    TDS_LOG_ERROR("CreateCabExtractEvent", "%s failed with %s",
                  (std::string("CreateEvent(") + kCabExtractEventName + ")").c_str(),
                  formatSystemError(error != ERROR_SUCCESS ? error : ERROR_INVALID_HANDLE).c_str());
    return nullptr;
}

int ExtractCabinets(HMODULE module, HANDLE event, HeldFiles* held) {
    const std::string folder = GetKitPackageFolder(!IsRunning32Bit());
    int written = 0;
    if (folder.empty()) {
        TDS_LOG_ERROR("ExtractCabsThreadProc", "The package folder for the cabinets is not known");
    } else {
        for (const KitCabinet& cab : kKitCabinets) {
            const std::string path = folder + "\\" + GetCabinetFileName(cab.prefix, GetCurrentRuntimeVersion());
            // Not the fatal writer of the package: ending the process here
            // would release the lock while msiexec is still installing.
            HeldFile file;
            const int result = TryExtractResourceToFile(module, cab.id, cab.type, path.c_str(), &file);
            if (result == 1) {
                ++written;
                if (held)
                    held->add(std::move(file));
            } else if (result == 0) {
                TDS_LOG_INFO("ExtractCabsThreadProc", "Cabinet resource %s %d not found", cab.type, cab.id);
            }
        }
    }
    const int all = static_cast<int>(sizeof kKitCabinets / sizeof kKitCabinets[0]);
    if (written != all) {
        // The package waits for the event in vain and fails its install.
        TDS_LOG_ERROR("ExtractCabsThreadProc", "%d of %d cabinets written; the event %s stays unset", written, all,
                      kCabExtractEventName);
    } else if (event && !SetEvent(event)) {
        const DWORD error = GetLastError();
        TDS_LOG_ERROR("ExtractCabsThreadProc", "%s failed with %s",
                      (std::string("SetEvent(") + kCabExtractEventName + ")").c_str(),
                      formatSystemError(error).c_str());
    }
    return written;
}

DWORD WINAPI ExtractCabsThreadProc(LPVOID extraction) {
    return guardCallback(TDS_HERE("ExtractCabsThreadProc"), DWORD(1), [extraction] {
        CabinetExtraction* run = static_cast<CabinetExtraction*>(extraction);
        ExtractCabinets(run->module(), run->event(), &run->cabinets());
        return DWORD(1);
    });
}

CabinetExtraction::~CabinetExtraction() { finish(); }

bool CabinetExtraction::createEvent() {
    event_.reset(CreateCabExtractEvent());
    return event_.get() != nullptr;
}

void CabinetExtraction::start() {
    HANDLE thread = CreateThread(nullptr, 0, ExtractCabsThreadProc, this, 0, nullptr);
    if (thread) {
        thread_.reset(thread);
        return;
    }
    // Without the thread the package would wait for cabinets that never come.
    TDS_LOG_ERROR("CabinetExtraction::start", "CreateThread failed with %s; writing the cabinets first",
                  formatSystemError(GetLastError()).c_str());
    ExtractCabsThreadProc(this);
}

void CabinetExtraction::finish() {
    // The thread adds to the holds and uses the event: both stay until it
    // has ended, however long msiexec took.
    if (thread_.get())
        WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
    cabinets_.releaseAll();
    event_.reset();
}
