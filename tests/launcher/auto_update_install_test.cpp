// Installing the auto-update package, with the scriptable msiexec reached
// through InstallerLocation and a stand-in registration tool at its real path.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <shlobj.h>

#include <string>

#include "au/config.h"
#include "common/files.h"
#include "common/program_folder.h"
#include "common/scoped_environment.h"
#include "common/test_util.h"
#include "common/text_conversion.h"
#include "foundation/logger.h"
#include "foundation/logger_internal.h"
#include "foundation/shell_utils.h"
#include "launcher/auto_update_install.h"
#include "launcher/product_version.h"
#include "sample_packages.h"
#include "support/fake_msiexec_control.h"

namespace {

const char kAutoUpdateKey[] = "SOFTWARE\\TolvaSoft\\Auto Update";
const char kUpdateKey[] = "SOFTWARE\\TolvaSoft\\Tolva Update";

void setInstalledVersion(const char* version) {
    // Written in the 32-bit view, with the length counting the NUL.
    testutil::setRawValue(HKEY_LOCAL_MACHINE, kAutoUpdateKey, "AUVersion", REG_SZ, version,
                          static_cast<DWORD>(strlen(version) + 1), KEY_WOW64_32KEY);
}

class AutoUpdateInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        original_ = Logger::getInstance().path();
        LoggerTestAccess::setPath(dir_.file("tusched.log"));
        // The tool path is fixed by the code under test; the logging program is copied there so
        // each registration run leaves its command line.
        tool_ = GetRegistrationToolPath();
        const std::string folder = tool_.substr(0, tool_.find_last_of('\\'));
        // Creates every missing folder on the way to the tool.
        SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
        ASSERT_TRUE(CopyFileA(testutil::besideExe("cmdline_logger.exe").c_str(), tool_.c_str(), FALSE));
        package_ = dir_.file("au.msi");
        testutil::writeFileBytes(package_, "package");
    }
    void TearDown() override {
        // Only the copied tool is removed; the folders made in SetUp stay.
        DeleteFileA(tool_.c_str());
        LoggerTestAccess::setPath(original_);
    }
    std::string log() const { return testutil::readFileText(dir_.file("tusched.log")); }
    std::vector<std::string> registrations() const {
        return testutil::readFileLines(toolLog_.file("taureg.log"));
    }
    std::string msiexec() const { return testutil::toUtf8(tds_test::FakeMsiexec::exePath()); }

    testutil::ScratchDir dir_{"au-install"};
    testutil::ScratchDir toolLog_{"taureg"};
    // Built after toolLog_, which is declared first, so the folder named here already exists.
    testutil::ScopedEnvironment toolLogVar_{"TDS_CMDLINE_LOG", toolLog_.file("taureg.log")};
    testutil::ScopedRegTree auKey_{HKEY_LOCAL_MACHINE, kAutoUpdateKey, KEY_WOW64_32KEY};
    testutil::ScopedRegTree policy_{HKEY_LOCAL_MACHINE, kUpdateKey, KEY_WOW64_32KEY};
    // Installer lookup is pointed at the scripted msiexec's folder for the fixture's life.
    tds_test::InstallerLocationOverride location_{tds_test::FakeMsiexec::folder()};
    std::string original_, tool_, package_;
};

TEST_F(AutoUpdateInstallTest, InstallAutoUpdate_CommandLineByPolicy) {
    struct Case { bool oem, enabled; const char* tail; const char* logged; };
    // Enabled adds nothing; disabled adds DISABLE=1; OEM adds OEMUPDATE=1 and no DISABLE=1 even
    // with enabled false, and its row checks no log text.
    const Case cases[] = {
        {false, true, "\" ALLUSERS=1 /qn", "Auto Update is enabled"},
        // DISABLE follows the closing quote directly, as the updater package expects.
        {false, false, "\"DISABLE=1 ALLUSERS=1 /qn", "Auto Update is disabled via configuration settings"},
        {true, false, "\" ALLUSERS=1 OEMUPDATE=1 /qn", nullptr},
    };
    for (const Case& c : cases) {
        // A new scripted msiexec each row, so its command lines cover only that row.
        tds_test::FakeMsiexec fake("exit 0\n");
        EXPECT_EQ(InstallAutoUpdate(c.oem, package_.c_str(), c.enabled), 0);
        const auto lines = fake.commandLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "\"" + msiexec() + "\" /i \"" + package_ + c.tail);
        if (c.logged) {
            EXPECT_NE(log().find(c.logged), std::string::npos);
        }
    }
    const auto runs = registrations();
    // One registration run per row; the first names the full product version.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_NE(runs[0].find("-r kessa " + std::string(kFullVersion)), std::string::npos) << runs[0];
}

TEST_F(AutoUpdateInstallTest, InstallAutoUpdate_SameOrNewerInstalledIsNotUpgraded) {
    for (const char* installed : {kPackagedAUVersion, "99.0.0.0"}) {
        setInstalledVersion(installed);
        tds_test::FakeMsiexec fake("exit 0\n");
        // -2 both for the same version and for a newer one, and msiexec is never started.
        EXPECT_EQ(InstallAutoUpdate(false, package_.c_str(), true), -2);
        EXPECT_TRUE(fake.commandLines().empty());
    }
    EXPECT_NE(log().find("AU is not upgradable - Installed version >= the bundled version.\r\n"), std::string::npos);
}

// The installed updater's version is read as four dot-separated numbers,
// compared with the carried one number by number; a part that is missing, or
// not a number, counts as 0, and so does every part after it.
TEST_F(AutoUpdateInstallTest, IsInstalledAUOlder_FourNumbersAsTheyStand) {
    // The carried version must parse as four numbers for the rows below to be built from it.
    long packaged[4] = {};
    ASSERT_EQ(sscanf(kPackagedAUVersion, "%ld.%ld.%ld.%ld", &packaged[0], &packaged[1], &packaged[2], &packaged[3]),
              4);
    ASSERT_GT(packaged[3], 0) << "the rows need a carried version whose last number is above 0";
    const auto text = [](long a, long b, long c, const std::string& rest) {
        return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + rest;
    };
    // With the carried version a.b.c.d: "a.b.x.d+9" reads as a.b.0.0, older because d is above 0
    // even when c is 0; "updater" reads as 0.0.0.0.
    const struct {
        std::string installed;
        bool older;
    } cases[] = {
        {kPackagedAUVersion, false},
        {text(packaged[0], packaged[1], packaged[2], std::to_string(packaged[3] + 1)), false},
        {text(packaged[0], packaged[1], packaged[2], std::to_string(packaged[3] - 1)), true},
        // Blanks before a number are skipped; what follows the fourth is not read.
        {" " + std::to_string(packaged[0] + 1), false},
        {text(packaged[0], packaged[1], packaged[2], std::to_string(packaged[3]) + ".9"), false},
        // The third part is no number: it and the fourth count as 0.
        {std::to_string(packaged[0]) + "." + std::to_string(packaged[1]) + ".x." + std::to_string(packaged[3] + 9),
         true},
        {"updater", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed);
        setInstalledVersion(c.installed.c_str());
        EXPECT_EQ(IsInstalledAUOlder(), c.older);
        // Upgradable agrees with older in every row.
        EXPECT_EQ(IsAUUpgradable(), c.older);
    }
}

TEST_F(AutoUpdateInstallTest, InstallAutoUpdate_ExitCodes) {
    struct Case { const char* script; const char* toolExit; int answer; };
    // 1603 is passed back as it is; 3010 and 1641 become 0; a clean install whose registration
    // tool exits 7 gives -3.
    const Case cases[] = {
        {"exit 1603\n", "0", 1603},
        // A restart the installer asks for still counts as installed.
        {"exit 3010\n", "0", 0},
        {"exit 1641\n", "0", 0},
        {"exit 0\n", "7", -3},
    };
    for (const Case& c : cases) {
        // Sets the exit code of the registration tool for this row only.
        testutil::ScopedEnvironment toolExit("TDS_CMDLINE_EXIT_CODE", c.toolExit);
        tds_test::FakeMsiexec fake(c.script);
        EXPECT_EQ(InstallAutoUpdate(false, package_.c_str(), true), c.answer) << c.script;
    }
    // At least one row writes the failure line to the log.
    EXPECT_NE(log().find("Auto Update install failed"), std::string::npos);
}

TEST_F(AutoUpdateInstallTest, InstallAutoUpdate_OlderUpdaterKeepsScheduleAndIsRemovedFirst) {
    setInstalledVersion("2.5.0.1");
    // The schedule set here must come back unchanged after the older updater is replaced.
    au::Schedule before(0x0102, 7, 33);
    au::Config(1).setSchedule(before);
    au::Config(1).setNotifyType(1);
    tds_test::FakeMsiexec fake("exit 0\n");
    EXPECT_EQ(InstallAutoUpdate(false, package_.c_str(), true), 0);
    const auto lines = fake.commandLines();
    ASSERT_EQ(lines.size(), 2u);
    // The older updater is removed quietly by product code before the new package is installed,
    // which is the second line.
    EXPECT_EQ(lines[0], "\"" + msiexec() + "\" /x {5C19E2A7-3B8D-4F61-9A2E-7D4B0C8E1F35} /qn");
    au::Schedule after(0, 0, 0);
    bool valid = false;
    // getSchedule reports through valid whether a schedule was found; an invalid one would fail
    // here even with equal fields.
    au::Config(1).getSchedule(after, &valid);
    EXPECT_TRUE(valid);
    EXPECT_EQ(after.frequency, before.frequency);
    EXPECT_EQ(after.hour, before.hour);
    EXPECT_EQ(after.minute, before.minute);
    EXPECT_EQ(au::Config(1).getNotifyType(), 1);
}

TEST_F(AutoUpdateInstallTest, ExtractAndInstallAutoUpdate_WritesCarriedPackage) {
    tds_test::FakeMsiexec fake("exit 0\n");
    // The test program's own module carries the package, so it is written out and installed.
    EXPECT_EQ(ExtractAndInstallAutoUpdate(GetModuleHandleA(nullptr), false, true), 0);
    char userData[MAX_PATH];
    ASSERT_TRUE(GetAppDataLowDir(userData));
    // Written under the user's AppDataLow folder; the bytes must equal the sample package.
    const std::string written = std::string(userData) + "\\Quorvane\\Tolva\\AU\\au.msi";
    EXPECT_EQ(testutil::readFileBytes(written), testutil::readFileBytes(TDS_SAMPLE_AU_MSI_PATH));
    ASSERT_EQ(fake.commandLines().size(), 1u);
    EXPECT_EQ(fake.commandLines()[0], "\"" + msiexec() + "\" /i \"" + written + "\" ALLUSERS=1 /qn");
    // A module without the package answers -5 and runs nothing.
    tds_test::FakeMsiexec none("exit 0\n");
    EXPECT_EQ(ExtractAndInstallAutoUpdate(GetModuleHandleA("kernel32.dll"), false, true), -5);
    EXPECT_TRUE(none.commandLines().empty());
}

TEST(CompareVersionStrings, NumbersThenUpdateText) {
    struct Case { const char* a; const char* b; int order; };
    // Numbers compare by value, not as text ("10.0" above "9.9"); the first part that differs
    // decides; after equal numbers a number after '_' compares by value and any such part beats
    // none, but a higher number part beats any '_' part ("1.6.1" above "1.6.0_99").
    const Case cases[] = {
        {"2.8", "2.0", 1},      {"1.9", "2.0", -1},        {"2.0", "2.0", 0},      {"10.0", "9.9", 1},
        {"2.8.12.4", "2.0", 1}, {"1.6.0_10", "1.6.0_9", -1}, {"1.6.0_10", "1.6.0", 1}, {"1.6.1", "1.6.0_99", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareVersionStrings(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

}  // namespace
