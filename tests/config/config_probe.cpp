// Loads the configuration from its own command line, the way a launcher
// does, and prints what the launcher would read, one "name=value" per line:
//   result, silent, MSI_CMDLINE, CMDLINE, string.<KEY>, switch.<KEY>, int.<KEY>
// Message boxes are printed as "box=<caption>|<text>" (line breaks as \n).
// CONFIG_PROBE_ACTION=export, restore or export-restore runs those steps
// after the load and prints export=<code> / restore=done.
// CONFIG_PROBE_FAIL_CONTEXT=1 makes building the configuration fail.
// CONFIG_PROBE_MACHINE_KEY=<HKCU subkey> sends this process's HKLM there
// (RegOverridePredefKey), so a test can name the shell folders, the common
// data folder among them, without touching the machine's.
// CONFIG_PROBE_FILE_SECURITY=<SDDL> is the owner and access list every file
// and folder reports to the runtime settings file's judge; "system" asks
// Wine, which reports every file as its user's own. Unset, files report what
// Windows gives a file an elevated run created under the common data folder.
// CONFIG_PROBE_FOLDER_SECURITY=<SDDL> is what folders report in its place.
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/config_internal.h"
#include "config/install_config_data.h"
#include "foundation/admin_access_internal.h"
#include "foundation/tstrings.h"

namespace {

std::string oneLine(const std::string& text) { return tstrings::replace(text, "\n", "\\n"); }

void print(const std::string& name, const std::string& value) {
    std::printf("%s=%s\n", name.c_str(), oneLine(value).c_str());
}

template <class F>
std::string guarded(F f) {
    try {
        return f();
    } catch (const settings::Exception& e) {
        return "error " + tstrings::toString(e.code());
    }
}

// The descriptor of the SDDL text, in memory the caller frees with LocalFree.
// "D:NO_ACCESS_CONTROL" is a NULL access list on Windows; Wine's conversion
// makes an empty one of it (no access for anyone), so that list is built here.
DWORD descriptorOf(const std::string& sddl, PSECURITY_DESCRIPTOR* descriptor) {
    const std::string nullList = "D:NO_ACCESS_CONTROL";
    const size_t at = sddl.find(nullList);
    if (at == std::string::npos) {
        return ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, descriptor, nullptr)
                   ? ERROR_SUCCESS
                   : GetLastError();
    }
    PSECURITY_DESCRIPTOR ownerOnly = nullptr;
    const std::string rest = sddl.substr(0, at) + sddl.substr(at + nullList.size());
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(rest.c_str(), SDDL_REVISION_1, &ownerOnly, nullptr))
        return GetLastError();
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    SECURITY_DESCRIPTOR absolute;
    DWORD size = 0;
    DWORD error = ERROR_SUCCESS;
    if (!GetSecurityDescriptorOwner(ownerOnly, &owner, &defaulted) ||
        !InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&absolute, owner, FALSE) ||
        !SetSecurityDescriptorDacl(&absolute, TRUE, nullptr, FALSE)) {
        error = GetLastError();
    } else {
        MakeSelfRelativeSD(&absolute, nullptr, &size);
        *descriptor = LocalAlloc(LMEM_FIXED, size);
        if (!*descriptor || !MakeSelfRelativeSD(&absolute, *descriptor, &size))
            error = ERROR_NOT_ENOUGH_MEMORY;
    }
    LocalFree(ownerOnly);
    return error;
}

}  // namespace

int main() {
    config_internal::setMessageBoxHookForTesting([](const std::string& caption, const std::string& text, UINT) {
        print("box", caption + "|" + text);
    });
    const char* security = std::getenv("CONFIG_PROBE_FILE_SECURITY");
    const std::string sddl = security ? security : "O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)";
    const char* folderSecurity = std::getenv("CONFIG_PROBE_FOLDER_SECURITY");
    const std::string folderSddl = folderSecurity ? folderSecurity : sddl;
    if (sddl != "system") {
        admin_access_internal::setSecurityQueryForTesting(
            [sddl, folderSddl](HANDLE object, SE_OBJECT_TYPE, PSECURITY_DESCRIPTOR* descriptor) {
                BY_HANDLE_FILE_INFORMATION facts = {};
                const bool folder = GetFileInformationByHandle(object, &facts) &&
                                    (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
                return descriptorOf(folder ? folderSddl : sddl, descriptor);
            });
    }
    if (std::getenv("CONFIG_PROBE_FAIL_CONTEXT"))
        config_internal::setContextCreationFailsForTesting(true);
    if (const char* machine = std::getenv("CONFIG_PROBE_MACHINE_KEY")) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, machine, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS ||
            RegOverridePredefKey(HKEY_LOCAL_MACHINE, key) != ERROR_SUCCESS) {
            print("result", "machine key not usable");
            return 0;
        }
        RegCloseKey(key);
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const int32_t result = InstallConfigData::LoadConfigSettings(instance, GetCommandLineW());
    print("result", tstrings::toString(result));
    if (result != 0)
        return 0;
    print("silent", IsSilentInstall() ? "1" : "0");
    for (int32_t i = 0; i < kStringCount; ++i) {
        const std::string name = stringKeyName(i);
        if (IsStringValueSet(i))
            print(i == kStringMsiCmdline || i == kStringCmdline ? name : "string." + name,
                  guarded([&] { return GetStringValue(i); }));
    }
    for (int32_t i = 0; i < kSwitchCount; ++i)
        print(std::string("switch.") + switchKeyName(i),
              guarded([&] { return std::string(IsSwitchEnabled(i) ? "1" : "0"); }));
    for (int32_t i = 0; i < kIntCount; ++i)
        if (IsIntValueSet(i))
            print(std::string("int.") + intKeyName(i), guarded([&] { return tstrings::toString(GetIntValue(i)); }));
    const char* action = std::getenv("CONFIG_PROBE_ACTION");
    const std::string todo = action ? action : "";
    if (todo == "export" || todo == "export-restore")
        print("export", tstrings::toString(ExportInstallConfig(instance)));
    if (todo == "restore" || todo == "export-restore") {
        RestoreInstallConfig(instance);
        print("restore", "done");
    }
    std::fflush(stdout);
    return 0;
}
