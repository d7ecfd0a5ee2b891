// The kit's registry reads, the removal of a kit or runtime of the same
// version, and the runtime installer run, against the prefix's real
// registry. The uninstaller is a hook; the product registrations are real
// Uninstall keys.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/files.h"
#include "common/installed_home_security.h"
#include "common/scoped_environment.h"
#include "common/test_util.h"
#include "kit/kit_registry.h"
#include "kit/kit_runtime_installer.h"
#include "kit/kit_version_text.h"
#include "kit/same_version_removal.h"
#include "kit/same_version_removal_internal.h"
#include "launcher/current_runtime.h"
#include "launcher/reinstall_check_internal.h"
#include "sample_packages.h"

namespace {

const char kVendorKey[] = "SOFTWARE\\TolvaSoft";
const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The kit and runtime keys are named by the version the launcher carries, so the code under test
// looks exactly where these tests write.
const std::string kKitKey = std::string("SOFTWARE\\TolvaSoft\\Tolva Development Kit\\") + kCurrentRuntimeVersion;
const std::string kRuntimeKey =
    std::string("SOFTWARE\\TolvaSoft\\Tolva Runtime Environment\\") + kCurrentRuntimeVersion;
// Decimal text of the current build; a BuildNumber holding it reads as the same build, and
// kCurrentRuntimeBuild + 1 as a newer one.
const std::string kBuild = std::to_string(kCurrentRuntimeBuild);

// Stores the bytes exactly as given, with no terminator added, so a row can hold an empty,
// unterminated or non-text value in the 64-bit registry view.
void setValue(const std::string& key, const char* name, DWORD type, const std::string& data) {
    testutil::setRawValue(HKEY_LOCAL_MACHINE, key, name, type, data.data(), static_cast<DWORD>(data.size()),
                          KEY_WOW64_64KEY);
}
// Adds one NUL so the stored REG_SZ is terminated: "12" is written as 3 bytes.
void setText(const std::string& key, const char* name, const std::string& text) {
    setValue(key, name, REG_SZ, text + std::string(1, '\0'));
}

// Every test starts and ends with no vendor tree, so no kit or runtime key from an earlier test is
// seen.
class VendorKeyTest : public ::testing::Test {
protected:
    void SetUp() override { testutil::deleteRegTree(HKEY_LOCAL_MACHINE, kVendorKey, KEY_WOW64_64KEY); }
    void TearDown() override { testutil::deleteRegTree(HKEY_LOCAL_MACHINE, kVendorKey, KEY_WOW64_64KEY); }
    // Members are built before SetUp and destroyed after TearDown, so this member sees the tree
    // before the first delete.
    testutil::ScopedRegBackup vendor_{HKEY_LOCAL_MACHINE, kVendorKey, KEY_WOW64_64KEY};
};

using FindVindelHomeTest = VendorKeyTest;

// Text values, expandable ones unexpanded, come back as stored with 1; a zero-byte value gives 1
// and an empty home; a DWORD, or text too long for the 2048-byte buffer, gives 0 and an empty home
// rather than a cut-off one.
TEST_F(FindVindelHomeTest, FindVindelHome_TextValuesOnly) {
    struct Case { DWORD type; std::string data; int answer; const char* home; };
    const Case cases[] = {
        {REG_SZ, std::string("C:\\Kit\\", 7) + '\0', 1, "C:\\Kit\\"},
        {REG_EXPAND_SZ, std::string("%ProgramFiles%\\Kit") + '\0', 1, "%ProgramFiles%\\Kit"},
        {REG_SZ, std::string(), 1, ""},
        {REG_DWORD, std::string("\x01\x00\x00\x00", 4), 0, ""},
        {REG_SZ, std::string(3000, 'k') + '\0', 0, ""},
    };
    for (const Case& c : cases) {
        // Row sizes are 8, 19, 0, 4 and 3001 bytes, so the size alone tells the rows apart.
        SCOPED_TRACE(c.data.size());
        setValue(kKitKey, "TolvaHome", c.type, c.data);
        // Prefilled so a row proves the call writes the empty string itself, not just leaves the
        // buffer alone.
        char home[2048] = "junk";
        EXPECT_EQ(FindVindelHome(home, sizeof home), c.answer);
        EXPECT_STREQ(home, c.home);
    }
}

// No kit key, then a kit key without TolvaHome: both answer 0.
TEST_F(FindVindelHomeTest, FindVindelHome_MissingKeyOrValue) {
    char home[2048] = "junk";
    EXPECT_EQ(FindVindelHome(home, sizeof home), 0);
    EXPECT_STREQ(home, "");
    setText(kKitKey, "BuildNumber", kBuild);
    EXPECT_EQ(FindVindelHome(home, sizeof home), 0);
}

// Only the runtime version key counts; a BuildNumber under it is enough to make it present.
TEST_F(VendorKeyTest, IsKessaVersionKeyPresent_FollowsTheRuntimeKey) {
    EXPECT_FALSE(IsKessaVersionKeyPresent());
    setText(kRuntimeKey, "BuildNumber", kBuild);
    EXPECT_TRUE(IsKessaVersionKeyPresent());
}

// The uninstaller and the box stand in for msiexec and the user.
struct Uninstalls {
    struct Call { std::string productCode; bool quiet; };
    static std::vector<Call> calls;
    // Returned as the uninstaller's exit code; SetUp puts it back to 0 before each test.
    static int answer;
    // The two unnamed string arguments are ignored; only the product code and the quiet flag are
    // kept.
    static int uninstall(const char* productCode, const char*, bool quiet, const char*) {
        calls.push_back({productCode, quiet});
        return answer;
    }
    static std::vector<std::string> boxes;
    // Caption and text are joined with "|" so one prefix match checks both; every box answers
    // IDOK.
    static int box(const char* text, const char* caption, UINT) {
        boxes.push_back(std::string(caption) + "|" + text);
        return IDOK;
    }
};
// Static members outlive each test, which is why SetUp clears them.
std::vector<Uninstalls::Call> Uninstalls::calls;
int Uninstalls::answer = 0;
std::vector<std::string> Uninstalls::boxes;

class SameVersionRemoval : public VendorKeyTest {
protected:
    void SetUp() override {
        // The vendor tree is cleared before the hooks go in, so no test sees keys from the last
        // one.
        VendorKeyTest::SetUp();
        Uninstalls::calls.clear();
        Uninstalls::boxes.clear();
        Uninstalls::answer = 0;
        reinstall_check_internal::Hooks hooks;
        hooks.uninstall = &Uninstalls::uninstall;
        reinstall_check_internal::setHooksForTesting(hooks);
        same_version_removal_internal::setMessageBoxForTesting(&Uninstalls::box);
    }
    // Puts back default hooks and no box, in the reverse order of SetUp, so later tests reach the
    // real uninstaller and message box.
    void TearDown() override {
        reinstall_check_internal::setHooksForTesting(reinstall_check_internal::Hooks());
        same_version_removal_internal::setMessageBoxForTesting(nullptr);
        VendorKeyTest::TearDown();
    }
    // Registers a product as msiexec does, for the length of the test.
    void registerProduct(const std::string& code) {
        const std::string key = std::string(kUninstallKey) + "\\" + code;
        // The tree object stays in registrations_ for the whole test; calling this again for the
        // same code, as the loop at 148 does, adds another holder of the same key.
        registrations_.emplace_back(new testutil::ScopedRegTree(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY));
        // A DisplayName value gives the key content, as an installed product's key has.
        setText(key, "DisplayName", "Tolva");
    }
    const std::string kitCode_ = GetVindelProductCode(kCurrentRuntimeVersion, false);
    const std::string runtimeCode_ = TDS_SAMPLE_RUNTIME_PRODUCT_CODE;
    std::vector<std::unique_ptr<testutil::ScopedRegTree>> registrations_;
};

TEST_F(SameVersionRemoval, NothingInstalled_GoesOn) {
    EXPECT_TRUE(UninstallKessaOrVindelIfSameVersionExists(true));
    EXPECT_TRUE(Uninstalls::calls.empty());
}

TEST_F(SameVersionRemoval, NewerKitBuild_StopsWithTheBoxUnlessSilent) {
    // One build above the current one, so the installed kit is newer.
    setText(kKitKey, "BuildNumber", std::to_string(kCurrentRuntimeBuild + 1));
    registerProduct(kitCode_);
    // Silent: stops with no box; not silent: stops after one box; in neither case is anything
    // uninstalled.
    EXPECT_FALSE(UninstallKessaOrVindelIfSameVersionExists(true));
    EXPECT_TRUE(Uninstalls::boxes.empty());
    EXPECT_FALSE(UninstallKessaOrVindelIfSameVersionExists(false));
    ASSERT_EQ(Uninstalls::boxes.size(), 1u);
    // rfind at position 0 matches only at the start, so this is a prefix check on caption and
    // text.
    EXPECT_EQ(Uninstalls::boxes[0].rfind("A Newer Version of this Product Already Exists|A newer build", 0), 0u)
        << Uninstalls::boxes[0];
    EXPECT_TRUE(Uninstalls::calls.empty());
}

TEST_F(SameVersionRemoval, SameOrOlderKitBuild_IsUninstalledQuietlyWhenSilent) {
    // The current build and build 1 (older) are both removed; the uninstaller runs quiet exactly
    // when the caller is silent.
    for (const std::string& build : {kBuild, std::string("1")}) {
        for (bool silent : {true, false}) {
            Uninstalls::calls.clear();
            setText(kKitKey, "BuildNumber", build);
            registerProduct(kitCode_);
            EXPECT_TRUE(UninstallKessaOrVindelIfSameVersionExists(silent));
            ASSERT_EQ(Uninstalls::calls.size(), 1u);
            EXPECT_EQ(Uninstalls::calls[0].productCode, kitCode_);
            EXPECT_EQ(Uninstalls::calls[0].quiet, silent);
        }
    }
}

TEST_F(SameVersionRemoval, KitRemoval_StaleKeyAndRestartAnswersGoOnFailureStops) {
    setText(kKitKey, "BuildNumber", kBuild);
    // A key whose product is not registered (left by a broken uninstall)
    // holds nothing to uninstall: the install goes on.
    EXPECT_TRUE(UninstallKessaOrVindelIfSameVersionExists(true));
    EXPECT_TRUE(Uninstalls::calls.empty());
    registerProduct(kitCode_);
    // 0 is success; 3010 and 1641 are the Windows Installer answers for a restart needed or
    // started, and both go on; 1603, a fatal install error, stops the install.
    const struct { int answer; bool goesOn; } cases[] = {{0, true}, {3010, true}, {1641, true}, {1603, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Uninstalls::calls.clear();
        Uninstalls::answer = c.answer;
        EXPECT_EQ(UninstallKessaOrVindelIfSameVersionExists(true), c.goesOn);
        // The hook removes nothing, so the registration is still there and each row makes exactly
        // one call.
        EXPECT_EQ(Uninstalls::calls.size(), 1u);
    }
}

// A same or older runtime build is removed with or without a MODE value, but not with MODE "S" in
// either case or when it is newer; the install goes on in every row, unlike a newer kit.
TEST_F(SameVersionRemoval, SameVersionRuntime_RemovedUnlessStaticOrNewer) {
    struct Case { std::string build; const char* mode; bool removed; };
    const Case cases[] = {
        {kBuild, "N", true},
        {"1", nullptr, true},
        {kBuild, "S", false},
        {kBuild, "s", false},
        {std::to_string(kCurrentRuntimeBuild + 1), "N", false},
    };
    registerProduct(runtimeCode_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build + (c.mode ? c.mode : "-"));
        Uninstalls::calls.clear();
        // Deleted each round so a MODE from an earlier row cannot carry into the "1" row, which
        // has none.
        testutil::deleteRegTree(HKEY_LOCAL_MACHINE, kRuntimeKey, KEY_WOW64_64KEY);
        setText(kRuntimeKey, "BuildNumber", c.build);
        if (c.mode)
            setText(kRuntimeKey + "\\MSI", "MODE", c.mode);
        EXPECT_TRUE(UninstallKessaOrVindelIfSameVersionExists(false));
        EXPECT_EQ(Uninstalls::calls.size(), c.removed ? 1u : 0u);
        // Guarded so a failed count check does not index an empty vector.
        if (c.removed && !Uninstalls::calls.empty()) {
            EXPECT_EQ(Uninstalls::calls[0].productCode, runtimeCode_);
            EXPECT_FALSE(Uninstalls::calls[0].quiet);
        }
    }
}

TEST_F(SameVersionRemoval, RuntimeRemovalFailure_Stops) {
    setText(kRuntimeKey, "BuildNumber", kBuild);
    registerProduct(runtimeCode_);
    // 1603 from the runtime uninstall stops the install, as it does for the kit.
    Uninstalls::answer = 1603;
    EXPECT_FALSE(UninstallKessaOrVindelIfSameVersionExists(true));
}

// A kit home as the package leaves it, with the runtime installer in it.
class RuntimeInstallerRun : public VendorKeyTest {
protected:
    // The installer and the log it leaves sit in the kit home; the log holds its command line.
    std::string installer() const { return home_.file("kessa.exe"); }
    std::string log() const { return testutil::readFileText(home_.file("kessa.log")); }
    void placeInstaller() {
        const std::string host = testutil::hostPath(TDS_KIT_RUNTIME_INSTALLER_HOST_PATH);
        // FALSE lets the copy overwrite a file already there.
        ASSERT_TRUE(CopyFileA(host.c_str(), installer().c_str(), FALSE)) << host;
    }
    testutil::ScratchDir home_{"kithome"};
    // The home as Windows shows one under Program Files.
    testutil::InstalledHomeSecurity security_{home_.path()};
};

TEST_F(RuntimeInstallerRun, RunKitRuntimeInstaller_RunsSilentlyOnceInItsHomeThenDeletesIt) {
    placeInstaller();
    // TolvaHome ends in a backslash, as an installed kit home does.
    setText(kKitKey, "TolvaHome", home_.path() + "\\");
    // Started in its home, not in the launcher's current folder (often the
    // user's Downloads), which its library search may use.
    const std::string folderLog = home_.file("folder.log");
    // The started program writes the folder it started in to this file, checked below.
    testutil::ScopedEnvironment folderVar("TDS_KIT_RUNTIME_INSTALLER_FOLDER_LOG", folderLog);
    char current[MAX_PATH] = {};
    ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, current), 0u);
    // The test's own folder must differ from the home, or the folder check would prove nothing.
    ASSERT_NE(_stricmp(current, home_.path().c_str()), 0);
    RunKitRuntimeInstaller(true, "C:\\Pub", true);
    // With these arguments the whole command line is checked, including the two spaces before
    // REBOOT.
    EXPECT_EQ(log(), "/s LAUNCHEDFROMVINDEL=1 NOSTARTMENU=1 INSTALLDIR=\"C:\\Pub\"  REBOOT=ReallySuppress\r\n");
    EXPECT_EQ(testutil::readFileLines(folderLog), std::vector<std::string>{home_.path()});
    EXPECT_FALSE(testutil::fileExists(installer()));
    // Gone: a second call has nothing to run.
    RunKitRuntimeInstaller(false, "", false);
    // The log is unchanged because the deleted installer was not run again.
    EXPECT_EQ(log(), "/s LAUNCHEDFROMVINDEL=1 NOSTARTMENU=1 INSTALLDIR=\"C:\\Pub\"  REBOOT=ReallySuppress\r\n");
}

TEST_F(RuntimeInstallerRun, RunKitRuntimeInstaller_EmptyHomeTouchesNothing) {
    // An empty home would point at "\kessa.exe" at the root of the current
    // drive: a program there is neither run nor deleted.
    const std::string rootFile = "C:\\kessa.exe";
    const std::string rootLog = "C:\\kessa.log";
    // Fails before copying if a program is already there, so the test never runs or deletes one it
    // did not place.
    ASSERT_FALSE(testutil::fileExists(rootFile));
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    // Makes C: the current drive, so a path of "\kessa.exe" would resolve to the file placed here.
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
    const std::string host = testutil::hostPath(TDS_KIT_RUNTIME_INSTALLER_HOST_PATH);
    ASSERT_TRUE(CopyFileA(host.c_str(), rootFile.c_str(), FALSE));
    setText(kKitKey, "TolvaHome", "");
    RunKitRuntimeInstaller(false, "", false);
    // The old folder is restored before the checks, so it is restored whatever they find.
    SetCurrentDirectoryA(current);
    EXPECT_TRUE(testutil::fileExists(rootFile));
    EXPECT_FALSE(testutil::fileExists(rootLog));
    DeleteFileA(rootFile.c_str());
    DeleteFileA(rootLog.c_str());
}

TEST(FileExistsTest, FileExists_FilesAndFolders) {
    testutil::ScratchDir dir("fe");
    testutil::writeFileBytes(dir.file("a.txt"), "x");
    // 1 for a file present; 0 for a missing path and for null.
    EXPECT_EQ(FileExists(dir.file("a.txt").c_str()), 1);
    EXPECT_EQ(FileExists(dir.file("b.txt").c_str()), 0);
    EXPECT_EQ(FileExists(nullptr), 0);
}

}  // namespace
