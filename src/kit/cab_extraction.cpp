#include "kit/cab_extraction.h"

#include <utility>

#include "foundation/administrators_objects.h"
#include "foundation/folder_chains.h"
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

std::string GetKitPackageFolder(bool is64Bit, PackageFolder* folder) {
    char base[MAX_PATH] = {};
    if (!GetAppDataLowDir(base))
        return std::string();
    const FolderChain chain = PackageFolderChain(base, "vindel", GetCurrentRuntimeVersion(), is64Bit);
    if (folder)
        *folder = OpenPackageFolder(chain, "ExtractCabsThreadProc");
    return chain.path();
}

HANDLE CreateCabExtractEvent() {
    // One made first by another program could be set before any cabinet is
    // written; a token that may not name Administrators as owner makes none
    // that the package would accept. The install must not run then.
    AdministratorsObject event = CreateAdministratorsObject(AdministratorsObjectKind::Event, kCabExtractEventName);
    if (!event.made()) {
        TDS_LOG_ERROR("CreateCabExtractEvent", "%s", event.failure().c_str());
        return nullptr;
    }
    return event.handle.release();
}

int ExtractCabinets(HMODULE module, HANDLE event, HeldFiles* held) {
    PackageFolder folder;
    GetKitPackageFolder(!IsRunning32Bit(), &folder);
    int written = 0;
    int ready = 0;
    for (const KitCabinet& cab : kKitCabinets) {
        const std::string name = GetCabinetFileName(cab.prefix, GetCurrentRuntimeVersion());
        // Not the fatal writer of the package: ending the process here
        // would release the lock while msiexec is still installing.
        HeldFile file;
        const int result = TryExtractResourceToFile(module, cab.id, cab.type, folder, name.c_str(), &file);
        if (result == 1) {
            ++written;
            // msiexec opens the cabinet by its path once told to.
            if (held && PackagePathNamesHeldFile(file)) {
                ++ready;
                held->add(std::move(file));
            }
        } else if (result == 0) {
            TDS_LOG_INFO("ExtractCabsThreadProc", "Cabinet resource %s %d not found", cab.type, cab.id);
        }
    }
    const int all = static_cast<int>(sizeof kKitCabinets / sizeof kKitCabinets[0]);
    if (ready != all) {
        // The package waits for the event in vain and fails its install. A
        // cabinet not held until msiexec reads it could be changed before.
        TDS_LOG_ERROR("ExtractCabsThreadProc", "%d of %d cabinets written and held; the event %s stays unset", ready,
                      all, kCabExtractEventName);
    } else if (event && !SetEvent(event)) {
        const DWORD error = GetLastError();
        logSystemFailure("ExtractCabsThreadProc", std::string("SetEvent(") + kCabExtractEventName + ")", error);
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
