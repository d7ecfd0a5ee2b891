// Every folder chain of the launchers with its innermost folder made a link
// in place right after the chain is held (FolderSwap), each through the very
// function that the launcher runs on it: whatever the run creates or opens
// lands in the held folder, nothing outside the launchers' folders is made
// or changed, and the run goes on as without the swap or fails cleanly
// where a path is handed on to another program (its check finds the path
// leading elsewhere).
//
// Wine answers a handle's facts after the swap only while the link's target
// holds a file of the same name (FolderSwap), so the victim holds one of
// each name a row uses; a file made or opened through the link instead of
// in the held folder then shows, as a name already taken or as a change to
// the victim's file.
// This program links the kit, the highest library that reaches every chain.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/folder_swap.h"
#include "common/session_shell.h"
#include "common/test_util.h"
#include "config/runtime_file.h"
#include "config/settings_config.h"
#include "foundation/admin_access_internal.h"
#include "foundation/executor.h"
#include "foundation/desktop_user_launch_internal.h"
#include "foundation/folder_chains.h"
#include "foundation/held_file.h"
#include "foundation/shell_utils.h"
#include "kit/cab_extraction.h"
#include "launcher/auto_update_install.h"
#include "launcher/file_digest.h"
#include "launcher/installation_lock.h"
#include "launcher/installation_lock_internal.h"
#include "launcher/msi_package.h"
#include "launcher/msi_package_internal.h"
#include "launcher/online_options_internal.h"
#include "launcher/product_identity.h"
#include "launcher/product_version.h"

namespace {

// The scratch root that stands for the user's data folder and the common
// application-data folder, where a row's launcher function takes a root
// from a seam.
std::string& scratchRoot() {
    static std::string root;
    return root;
}

std::string localLow() {
    char folder[MAX_PATH] = {};
    GetAppDataLowDir(folder);
    return folder;
}

std::string lastErrorText(const char* what, DWORD error) { return std::string(what) + " " + std::to_string(error); }

struct ChainCase {
    const char* name;
    // The innermost folder of the chain, which is swapped; a row whose
    // function takes no seam for its root works under the real LocalLow.
    std::function<FolderChain()> chain;
    // The names the run uses in the folder (the victim holds one of each).
    std::vector<std::string> names;
    // What the folder holds from an earlier run, before this one.
    std::map<std::string, std::string> found;
    // Runs the launcher's function and tells what came of it.
    std::function<std::string()> run;
    // What came of it, and what the held folder holds after it.
    std::string outcome;
    std::map<std::string, std::string> held;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> cabinetNames() {
    std::vector<std::string> names;
    for (const KitCabinet& cab : kKitCabinets)
        names.push_back(GetCabinetFileName(cab.prefix, kRuntimeVersion));
    return names;
}

std::map<std::string, std::string> cabinetsHeld() {
    std::map<std::string, std::string> held;
    for (const std::string& name : cabinetNames())
        held[name] = "cabinet";
    return held;
}

// Writes the launcher's package the way its WinMain does, and answers what
// the check before msiexec says of the path it would hand on.
std::string writePackage(const char* kind) {
    SetProductKind(kind);
    char path[MAX_PATH] = {};
    PackageFolder folder;
    const bool named = GetMsiFilePath(path, true, &folder);
    HeldFile package;
    const int written = TryExtractResourceToFile(GetModuleHandleA(nullptr), 103, "TOLVA_INSTALLER", folder,
                                                 GetMsiFileName().c_str(), &package);
    SetProductKind("kessa");
    if (!named || written != 1)
        return "written " + std::to_string(written);
    const bool names = PackagePathNamesHeldFile(package);
    return names ? "the path names the package" : lastErrorText("the path check fails with", GetLastError());
}

const std::string kImageBytes = "welcome image";

const ChainCase kCases[] = {
    {"lock",
     [] { return LockFolderChain(scratchRoot()); },
     {"TOLVA_INSTALL_FLAG"},
     {},
     [] {
         const int taken = SetInstallationFlag();
         CloseInstallationFlag();
         return taken ? std::string("the lock is taken") : std::string("no lock");
     },
     // Made new in the held folder, and gone from there once closed
     // (delete-on-close, which FolderSwap plays as Windows does it). Made at
     // its path, it would meet the victim's file: a new one is refused (no
     // lock), an opened one is deleted at the close.
     "the lock is taken",
     {}},
    {"runtime package",
     [] { return PackageFolderChain(scratchRoot(), "kessa", kRuntimeVersion, true); },
     {std::string("kessa") + kRuntimeVersion + ".msi"},
     {},
     [] { return writePackage("kessa"); },
     // Written in the held folder; its path leads into the victim, so the
     // launcher ends with the fatal box of a changed package.
     lastErrorText("the path check fails with", ERROR_FILE_INVALID),
     {{std::string("kessa") + kRuntimeVersion + ".msi", "package"}}},
    {"kit package",
     [] { return PackageFolderChain(scratchRoot(), "vindel", kRuntimeVersion, true); },
     {std::string("vindel") + kRuntimeVersion + ".msi"},
     {},
     [] { return writePackage("vindel"); },
     lastErrorText("the path check fails with", ERROR_FILE_INVALID),
     {{std::string("vindel") + kRuntimeVersion + ".msi", "package"}}},
    {"kit cabinets",
     [] { return PackageFolderChain(localLow(), "vindel", kRuntimeVersion, true); },
     cabinetNames(),
     {},
     [] {
         ScopedWin32Handle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
         HeldFiles held;
         const int written = ExtractCabinets(GetModuleHandleA(nullptr), event.get(), &held);
         const bool set = WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0;
         return std::to_string(written) + " written, " + std::to_string(held.count()) + " held for msiexec, " +
                (set ? "event set" : "event unset");
     },
     // No cabinet's path names it: none is handed on, and the package's
     // wait for the event fails its install.
     "4 written, 0 held for msiexec, event unset",
     cabinetsHeld()},
    {"welcome image",
     [] { return ImageFolderChain(scratchRoot(), kRuntimeVersion); },
     {"Tolva3BillDevices.jpg"},
     {{"Tolva3BillDevices.jpg", kImageBytes}},
     [] {
         const std::string image = online_options_internal::WelcomeImagePath(scratchRoot(), kRuntimeVersion);
         char digest[65] = {};
         if (!getCheckSum(image.c_str(), digest, sizeof digest, CALG_SHA_256, 32))
             return std::string("no digest");
         // The image found from an earlier run: held, read and checked
         // through its handle, and decoded from those bytes, so no path is
         // handed on.
         HeldFile held;
         const bool kept = online_options_internal::DownloadWelcomeImage("", scratchRoot(), digest, &held);
         std::string bytes;
         held.readAll(1024, &bytes);
         return kept ? "kept: " + bytes : std::string("not kept");
     },
     "kept: " + kImageBytes,
     {{"Tolva3BillDevices.jpg", kImageBytes}}},
    {"auto-update package",
     [] { return AutoUpdateFolderChain(localLow()); },
     {"au.msi"},
     {},
     [] { return "the install answers " + std::to_string(ExtractAndInstallAutoUpdate(GetModuleHandleA(nullptr), false, true)); },
     // Written in the held folder; its path check fails before msiexec, and
     // the run goes on without the updater.
     "the install answers -1",
     {{"au.msi", "auto-update package"}}},
    {"runtime settings",
     [] { return RuntimeSettingsFolderChain(scratchRoot()); },
     {"tolva.settings.cfg", "tolva.settings.cfg." + [] {
          char id[16];
          snprintf(id, sizeof id, "%lx", GetCurrentProcessId());
          return std::string(id);
      }() + ".tmp"},
     {},
     [] {
         SettingsConfig context;
         if (context.importFromString("AUTO_UPDATE=Enable") != 0)
             return std::string("no settings");
         const RuntimeFileFolder folder(RuntimeSettingsFolderChain(scratchRoot()).path() + "\\tolva.settings.cfg",
                                        true);
         int32_t result = -1;
         folder.write(context, &result);
         return "the export answers " + std::to_string(result);
     },
     "the export answers 0",
     {{"tolva.settings.cfg", "AUTO_UPDATE=Enable\n"}}},
    {"desktop shortcut",
     [] { return ShortcutFolderChain(scratchRoot()); },
     {"tolvatmp.lnk"},
     {},
     [] {
         bool started = false;
         const DWORD result = Executor::ExecProcessAsDesktopUser("C:\\windows\\notepad.exe", "", &started);
         return "the launch answers " + std::to_string(result) + (started ? ", shell started" : "");
     },
     // The shortcut is written in the held folder; its path leads into the
     // victim, so the shell never gets it, and it is removed again.
     "the launch answers " + std::to_string(ERROR_FILE_INVALID),
     {}},
};

class FolderChainSwap : public ::testing::TestWithParam<ChainCase> {
protected:
    void SetUp() override {
        scratchRoot() = root_.path();
        installation_lock_internal::setUserDataFolderForTesting([](char* buffer) {
            lstrcpynA(buffer, scratchRoot().c_str(), MAX_PATH);
            return true;
        });
        msi_package_internal::setUserDataFolderForTesting([](char* buffer) {
            lstrcpynA(buffer, scratchRoot().c_str(), MAX_PATH);
            return true;
        });
        desktop_user_launch_internal::DesktopUserHooks hooks = testutil::withSessionShell();
        hooks.commonAppDataDir = [] { return scratchRoot(); };
        hooks.shellProgram = [] { return std::string("C:\\windows\\system32\\cmd.exe"); };
        desktop_user_launch_internal::setDesktopUserHooksForTesting(hooks);
        // The machine-wide folders are the administrators' own, as an
        // elevated run leaves them (Wine reports every file as its user's).
        admin_access_internal::setSecurityQueryForTesting([](HANDLE, SE_OBJECT_TYPE, PSECURITY_DESCRIPTOR* out) {
            return ConvertStringSecurityDescriptorToSecurityDescriptorA(
                       "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FRFX;;;BU)", SDDL_REVISION_1, out, nullptr)
                       ? static_cast<DWORD>(ERROR_SUCCESS)
                       : GetLastError();
        });
        clearLocalLow();
    }
    void TearDown() override {
        clearLocalLow();
        installation_lock_internal::setUserDataFolderForTesting(nullptr);
        msi_package_internal::setUserDataFolderForTesting(nullptr);
        desktop_user_launch_internal::setDesktopUserHooksForTesting(desktop_user_launch_internal::DesktopUserHooks());
        admin_access_internal::setSecurityQueryForTesting(nullptr);
    }
    static void clearLocalLow() {
        const FolderChain kit = PackageFolderChain(localLow(), "vindel", kRuntimeVersion, true);
        const FolderChain updater = AutoUpdateFolderChain(localLow());
        for (const FolderChain& chain : {kit, updater}) {
            testutil::removeTree(chain.path() + ".held");
            testutil::removeTree(chain.path());
        }
    }

    testutil::ScratchDir root_{"chains"};
};

TEST_P(FolderChainSwap, WhatTheRunMakesLandsInTheHeldFolder) {
    const ChainCase& c = GetParam();
    const FolderChain chain = c.chain();
    if (!c.found.empty()) {
        std::shared_ptr<HeldFolders> folders;
        ASSERT_EQ(HeldFolders::open(chain, HeldFolders::Mode::Create, &folders), static_cast<DWORD>(ERROR_SUCCESS));
        for (const auto& file : c.found)
            ASSERT_EQ(folders->writeFile(file.first, file.second.data(), static_cast<DWORD>(file.second.size()), true),
                      static_cast<DWORD>(ERROR_SUCCESS));
    }
    testutil::ScratchDir victim("victim");
    for (const std::string& name : c.names)
        ASSERT_TRUE(testutil::writeFileBytes(victim.file(name), "victim's own " + name));
    const auto victimBefore = testutil::snapshotTree(victim.path());

    std::string outcome;
    std::map<std::string, std::string> held;
    {
        testutil::FolderSwap swap(chain.path(), victim.path());
        outcome = c.run();
        EXPECT_TRUE(swap.swapped()) << chain.path();
        held = testutil::snapshotTree(swap.heldPath());
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(testutil::snapshotTree(victim.path()), victimBefore) << "made, changed or removed through the link";
}

INSTANTIATE_TEST_SUITE_P(Chains, FolderChainSwap, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ChainCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

}  // namespace
