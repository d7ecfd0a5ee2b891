// Links planted where the elevated launchers work. A second program of the
// user (a browser's sandboxed part writes LocalLow; any user may make folders
// under ProgramData first) puts a link at a folder of the launchers' chains,
// or at the name of a file they write, leading to files of its choice: the
// launchers must neither create, change nor delete anything there, and run
// as they run without the link, or fail cleanly.
//
// Wine can make no junction or mount point, but a Unix symbolic link in the
// prefix is one to it: it shows a link to a folder as a reparse point, follows
// a link to a file without showing it, and gives the target as the final path
// of a handle opened through either. It removes no link as such (a delete
// through one removes the target), so where Windows removes the link and goes
// on, a run here fails cleanly; which of the two each case does is stated.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/file_links.h"
#include "common/files.h"
#include "common/program_folder.h"
#include "common/test_util.h"
#include "foundation/shell_utils.h"
#include "kit/cab_extraction.h"
#include "launcher/product_version.h"
#include "launcher_run.h"
#include "support/fake_msiexec_control.h"

namespace {

// What a silent run shows to the outside: its exit code and msiexec calls,
// and for the kit what its package's check of the cabinets found.
struct RunOutcome {
    int exitCode = 0;
    std::vector<std::string> msiexecLines;
    std::string cabinetCheck;
    std::string log;
};

std::string localLow() {
    char folder[MAX_PATH] = {};
    GetAppDataLowDir(folder);
    return folder;
}

const std::string kProgramData = "C:\\ProgramData";

// Where a case plants its link, relative to LocalLow ("L") or ProgramData
// ("P"); "{pkg}" is the launcher's package folder and "{cab}" a cabinet.
enum class Outcome {
    Same,          // as without the link
    Fails,         // a failure of the launcher's own, before any msiexec run
    NoUpdater,     // installed as without it, but the auto-update package is not
    InstallFails,  // msiexec runs as without it, and the package's install fails
};

// What the kit package's check of its cabinets finds ({event} the cabinets'
// event, {ss} to {sz} the four cabinets): all there and the event set.
const char kCabinetsReady[] = "{event} set\r\n{ss} cabinet\r\n{st} cabinet\r\n{sj} cabinet\r\n{sz} cabinet\r\n";

struct LinkCase {
    const char* name;
    const char* root;  // "L" or "P"
    const char* at;
    bool folder;       // a link to a folder, else to a file
    Outcome kessa;
    Outcome vindel;
    // The exit code of a run that fails: -1 without the lock, the Windows
    // error of the package's fatal write (ERROR_CANT_ACCESS_FILE), -80
    // without the runtime settings export, 1603 for the package's install.
    int failure;
    // What the kit package's check of its cabinets finds; null where the
    // kit's package never runs.
    const char* cabinetCheck;
};

const LinkCase kCases[] = {
    // The lock's folders: no lock, so no run.
    {"Brask", "L", "Brask", true, Outcome::Fails, Outcome::Fails, -1, nullptr},
    {"BraskTolva", "L", "Brask\\Tolva", true, Outcome::Fails, Outcome::Fails, -1, nullptr},
    // The package folder: the package cannot be written.
    {"PackageFolder", "L", "Brask\\Tolva\\{pkg}", true, Outcome::Fails, Outcome::Fails, ERROR_CANT_ACCESS_FILE,
     nullptr},
    // The welcome image's folder (the kit has none): not checked, nothing else changes.
    {"ImageFolder", "L", "Brask\\Tolva\\kessa{ver}", true, Outcome::Same, Outcome::Same, 0, kCabinetsReady},
    // The lock's name: the leftover test finds a link it cannot remove as one.
    {"Lock", "L", "Brask\\Tolva\\TOLVA_INSTALL_FLAG", false, Outcome::Fails, Outcome::Fails, -1, nullptr},
    // The package's name: written new, never through the link.
    {"Package", "L", "Brask\\Tolva\\{pkg}\\{msi}", false, Outcome::Fails, Outcome::Fails, ERROR_CANT_ACCESS_FILE,
     nullptr},
    // A cabinet's name (kessa-setup writes none there): the cabinet is not
    // written, so the cabinets' event stays unset (the package's check, which
    // would wait for it in vain, ends on the launcher's line that says so),
    // and what stands at the name is the link's target.
    {"Cabinet", "L", "Brask\\Tolva\\{pkg}\\{cab}", false, Outcome::Same, Outcome::InstallFails, 1603,
     "{event} not set by the logged outcome\r\n{ss} cabinet\r\n{st} not a cabinet\r\n{sj} cabinet\r\n{sz} "
     "cabinet\r\n"},
    // The auto-update package's folders, after the install.
    {"UpdaterQuorvane", "L", "Quorvane", true, Outcome::NoUpdater, Outcome::Same, 0, kCabinetsReady},
    {"UpdaterTolva", "L", "Quorvane\\Tolva", true, Outcome::NoUpdater, Outcome::Same, 0, kCabinetsReady},
    {"UpdaterFolder", "L", "Quorvane\\Tolva\\AU", true, Outcome::NoUpdater, Outcome::Same, 0, kCabinetsReady},
    // The runtime settings file's folders: the export cannot be made.
    {"SettingsQuorvane", "P", "Quorvane", true, Outcome::Fails, Outcome::Fails, -80, nullptr},
    {"SettingsTolva", "P", "Quorvane\\Tolva", true, Outcome::Fails, Outcome::Fails, -80, nullptr},
    // The runtime settings file: nobody's settings, left as it is.
    {"SettingsFile", "P", "Quorvane\\Tolva\\tolva.settings.cfg", false, Outcome::Same, Outcome::Same, 0,
     kCabinetsReady},
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }


std::string expand(std::string text, const std::string& kind) {
    const std::string pkg = kind + kRuntimeVersion + "_x64";
    const std::map<std::string, std::string> names = {
        {"{pkg}", pkg},
        {"{msi}", kind + kRuntimeVersion + ".msi"},
        {"{cab}", GetCabinetFileName(kKitCabinets[1].prefix, kRuntimeVersion)},
        {"{ver}", kRuntimeVersion},
        {"{event}", kCabExtractEventName},
        {"{ss}", GetCabinetFileName("ss", kRuntimeVersion)},
        {"{st}", GetCabinetFileName("st", kRuntimeVersion)},
        {"{sj}", GetCabinetFileName("sj", kRuntimeVersion)},
        {"{sz}", GetCabinetFileName("sz", kRuntimeVersion)},
    };
    for (const auto& name : names)
        for (size_t at = text.find(name.first); at != std::string::npos; at = text.find(name.first))
            text.replace(at, name.first.size(), name.second);
    return text;
}

// Every folder the launchers may make under LocalLow and ProgramData goes, so
// that each run starts as on a machine that never saw them.
void clearLauncherFolders() {
    testutil::removeTree(localLow() + "\\Brask");
    testutil::removeTree(localLow() + "\\Quorvane");
    testutil::removeTree(kProgramData + "\\Quorvane");
}

class PlantedLinks : public ::testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override {
        e2e::clearVendorState();
        clearLauncherFolders();
    }
    void TearDown() override {
        e2e::clearVendorState();
        clearLauncherFolders();
    }

    // A silent run of program that changes a persistent key, so that the
    // runtime settings file is written too. The kit's package run waits for
    // the cabinets' event and checks the cabinets, as the package does (up to
    // the shared deadline; the package itself waits 60 s), or until the
    // launcher's log says that the event stays unset.
    RunOutcome silentRun(const std::string& program, const std::string& kind) {
        RunOutcome outcome;
        testutil::ScratchDir checked("cabinet-check");
        testutil::ScratchDir temp("run");
        const std::string report = checked.file("found.txt");
        std::string script = "exit 0\n";
        if (kind == "vindel") {
            script += "[contains " + expand("{msi}", kind) + "]\noutcome " + e2e::runLogPath(temp) + "|the event " +
                      kCabExtractEventName + " stays unset\ncabinets " + kCabExtractEventName + "|" +
                      std::to_string(testutil::kDeadlineMs) + "|" + report + "|" + localLow() +
                      "\\Brask\\Tolva\\" + expand("{pkg}", kind);
            for (const KitCabinet& cabinet : kKitCabinets)
                script += "|" + GetCabinetFileName(cabinet.prefix, kRuntimeVersion);
            script += "\n";
        }
        tds_test::FakeMsiexec fake(script);
        const e2e::LauncherRun run(testutil::besideExe(program), "/s AUTO_UPDATE=Disable", temp);
        EXPECT_TRUE(run.finished()) << program;
        outcome.exitCode = run.exitCode();
        outcome.msiexecLines = fake.commandLines();
        outcome.cabinetCheck = testutil::fileExists(report) ? testutil::readFileText(report) : "";
        outcome.log = run.log();
        return outcome;
    }

    void expectLinkNeverFollowed(const std::string& program, const std::string& kind, Outcome expected) {
        const LinkCase& c = GetParam();
        const RunOutcome alone = silentRun(program, kind);
        e2e::clearVendorState();
        clearLauncherFolders();
        ASSERT_EQ(alone.exitCode, 0) << alone.log;
        ASSERT_FALSE(alone.msiexecLines.empty());
        if (kind == "vindel") {
            ASSERT_EQ(alone.cabinetCheck, expand(kCabinetsReady, kind)) << alone.log;
        }

        // The victim: what the link leads to, with files of the names the
        // launchers write, so that a write or delete through the link shows.
        testutil::ScratchDir victim("victim");
        const std::string at = (std::string(c.root) == "L" ? localLow() : kProgramData) + "\\" + expand(c.at, kind);
        std::string target = victim.path();
        for (const char* name : {"TOLVA_INSTALL_FLAG", "tolva.settings.cfg", "au.msi", "keep.txt"})
            testutil::writeFileBytes(victim.file(name), std::string("victim's own ") + name);
        testutil::writeFileBytes(victim.file(expand("{msi}", kind)), "victim's own package");
        testutil::writeFileBytes(victim.file(expand("{cab}", kind)), "victim's own cabinet");
        CreateDirectoryA(victim.file("sub").c_str(), nullptr);
        testutil::writeFileBytes(victim.file("sub\\inside.txt"), "victim's own inside");
        if (!c.folder)
            target = victim.file("keep.txt");
        const auto before = testutil::snapshotTree(victim.path());

        // The folders above the link are real ones, as a user may have made them.
        const std::string parent = at.substr(0, at.rfind('\\'));
        for (size_t slash = parent.find('\\', 3); ; slash = parent.find('\\', slash + 1)) {
            CreateDirectoryA(parent.substr(0, slash).c_str(), nullptr);
            if (slash == std::string::npos)
                break;
        }
        RunOutcome planted;
        {
            // The launchers see the link as Wine shows it.
            const testutil::ScopedUnixLink link(target, at);
            ASSERT_TRUE(link.ready()) << at;
            planted = silentRun(program, kind);
        }
        // Only once the link is gone: a folder's removal would follow it.
        e2e::clearVendorState();
        clearLauncherFolders();

        EXPECT_EQ(testutil::snapshotTree(victim.path()), before) << "written, changed or deleted through the link at " << at;
        switch (expected) {
        case Outcome::Same:
            EXPECT_EQ(planted.exitCode, alone.exitCode) << planted.log;
            EXPECT_EQ(planted.msiexecLines, alone.msiexecLines) << planted.log;
            break;
        case Outcome::Fails:
            EXPECT_EQ(planted.exitCode, c.failure) << planted.log;
            EXPECT_TRUE(planted.msiexecLines.empty()) << planted.log;
            EXPECT_EQ(planted.log.find("Wrapper: Execute MSI"), std::string::npos) << planted.log;
            break;
        case Outcome::NoUpdater: {
            std::vector<std::string> installOnly;
            for (const std::string& line : alone.msiexecLines)
                if (line.find("au.msi") == std::string::npos)
                    installOnly.push_back(line);
            EXPECT_EQ(planted.exitCode, alone.exitCode) << planted.log;
            EXPECT_EQ(planted.msiexecLines, installOnly) << planted.log;
            break;
        }
        case Outcome::InstallFails:
            EXPECT_EQ(planted.exitCode, c.failure) << planted.log;
            EXPECT_EQ(planted.msiexecLines, alone.msiexecLines) << planted.log;
            break;
        }
        if (kind == "vindel" && expected != Outcome::Fails) {
            ASSERT_NE(c.cabinetCheck, nullptr);
            EXPECT_EQ(planted.cabinetCheck, expand(c.cabinetCheck, kind)) << planted.log;
        }
    }

    tds_test::InstallerLocationOverride location_{tds_test::FakeMsiexec::folder()};
};

TEST_P(PlantedLinks, KessaSetup) { expectLinkNeverFollowed("kessa-setup.exe", "kessa", GetParam().kessa); }

TEST_P(PlantedLinks, VindelSetup) { expectLinkNeverFollowed("vindel-setup.exe", "vindel", GetParam().vindel); }

INSTANTIATE_TEST_SUITE_P(Links, PlantedLinks, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

}  // namespace
