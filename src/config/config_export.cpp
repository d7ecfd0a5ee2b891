// Export of the persistent keys to the runtime settings file before the
// package runs, and its restore when the package fails.
#include <cstdio>

#include "config/config_error.h"
#include "config/install_config_data.h"
#include "config/runtime_file.h"
#include "foundation/logger.h"
#include "foundation/tds_error.h"
#include "foundation/tstrings.h"

namespace {

void logLeftAsItIs(const char* function, const std::string& utf8Path) {
    TDS_LOG_WARNING(function,
                    "Runtime configuration file %s can be changed by users other than administrators. "
                    "It is left as it is.",
                    utf8Path.c_str());
}

// Deletes the runtime settings file when it is the administrators' own; one
// that is not is not ours to delete. Answers 0, or 306 when a file that
// counts could not be deleted: its settings would go on steering later runs.
int32_t removeRuntimeFile(const std::string& utf8Path) {
    logit("Removing runtime config file IF EXIST.");
    const RuntimeFileFolder folder(utf8Path, false);
    DWORD error = ERROR_SUCCESS;
    const RuntimeFileTrust trust = folder.deleteIfTrusted(&error);
    if (trust == RuntimeFileTrust::Untrusted)
        logLeftAsItIs("InstallConfigData::removeRuntimeFile", utf8Path);
    return error == ERROR_SUCCESS ? 0 : 306;
}

}  // namespace

int32_t InstallConfigData::ExportToRuntimeConfig(HINSTANCE instance) {
    logit("...Exporting config settings");
    if (backup_.isEqual(exportConfig_)) {
        logit("Nothing new to export to runtime.");
        return 0;
    }
    if (!exportConfig_.isEmpty())
        return ExportConfigSettings(instance, exportConfig_, false);
    const std::string path = working_.systemConfigFilePath();
    const int32_t result = removeRuntimeFile(path);
    if (!ReportConfigError(instance, working_, result, path, IsSilentInstall()))
        TDS_LOG_ERROR("InstallConfigData::ExportToRuntimeConfig", "Fails on writing to the runtime config file.");
    return result;
}

int32_t InstallConfigData::RestoreRuntimeConfig(HINSTANCE instance) {
    logit("...Restoring config settings");
    if (backup_.isEqual(exportConfig_))
        return 0;
    if (!backup_.isEmpty())
        return ExportConfigSettings(instance, backup_, true);
    return removeRuntimeFile(working_.systemConfigFilePath());
}

int32_t InstallConfigData::ExportConfigSettings(HINSTANCE instance, SettingsConfig& context, bool silent) {
    logit("...Exporting config settings");
    if (context.isEmpty()) {
        logit("Config is empty: don't do export");
        return 0;
    }
    const std::string path = context.systemConfigFilePath();
    // The folders are made, or put right, and held while the file is judged
    // and written: real folders that only administrators may change, so
    // that nobody can put a link or another file in the file's place
    // meanwhile. Folders that cannot be made fail the export as the settings
    // library fails a folder it cannot make.
    const RuntimeFileFolder folder(path, true);
    int32_t result = 311;
    if (folder.held()) {
        // Rewriting keeps the file's owner and access list, so a file that
        // others may change would carry the new settings on in their hands;
        // and it is not ours to replace. One that is not there is created
        // protected. The settings library gives the bytes; they are written
        // through the held folder, never by the file's path.
        RuntimeFileTrust trust = folder.judge();
        if (trust != RuntimeFileTrust::Untrusted) {
            logit("Writing to the runtime config file.");
            trust = folder.write(context, &result);
        }
        if (trust == RuntimeFileTrust::Untrusted) {
            logLeftAsItIs("InstallConfigData::ExportConfigSettings", path);
            return 0;
        }
    }
    if (!ReportConfigError(instance, context, result, path, silent || IsSilentInstall()))
        TDS_LOG_ERROR("InstallConfigData::ExportConfigSettings", "Fails on writing to the runtime config file.");
    return result;
}

int32_t ExportInstallConfig(HINSTANCE instance) {
    try {
        return GetInstallConfigData().ExportToRuntimeConfig(instance);
    } catch (const settings::Exception& e) {
        TDS_LOG_ERROR("ExportInstallConfig", "Export failed with %d", e.code());
        return e.code() != 0 ? e.code() : 200;
    } catch (const std::exception& e) {
        TDS_LOG_EXCEPTION("ExportInstallConfig", e);
        return 200;
    }
}

void RestoreInstallConfig(HINSTANCE instance) {
    try {
        GetInstallConfigData().RestoreRuntimeConfig(instance);
    } catch (const std::exception& e) {
        TDS_LOG_EXCEPTION("RestoreInstallConfig", e);
    }
}
