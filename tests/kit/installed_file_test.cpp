// Code that the elevated launchers take from an installed home: the
// runtime's deployment library (loaded into the process) and the runtime
// installer the kit leaves (started elevated). Each row is a home as it may
// stand on Windows; the owner and access-list query answers as Windows does
// for it (common/installed_home_security.h), links, second names and short
// (8.3) names are real under Wine, and a share is Wine's own mapping of a
// UNC name to a folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "common/file_links.h"
#include "common/files.h"
#include "common/installed_home_security.h"
#include "common/log_capture.h"
#include "common/program_folder.h"
#include "common/scoped_environment.h"
#include "common/short_names.h"
#include "common/test_util.h"
#include "foundation/deploy_lib_loader.h"
#include "foundation/executor.h"
#include "foundation/folder_chains.h"
#include "foundation/held_folders_internal.h"
#include "foundation/installed_file.h"
#include "kit/kit_runtime_installer.h"
#include "launcher/current_runtime.h"

namespace {

const char kVendorKey[] = "SOFTWARE\\TolvaSoft";
const std::string kKitKey = std::string("SOFTWARE\\TolvaSoft\\Tolva Development Kit\\") + kCurrentRuntimeVersion;

// The log's line that holds fragment, "" when none does.
std::string lineWith(const std::string& text, const std::string& fragment) {
    const size_t at = text.find(fragment);
    if (at == std::string::npos)
        return "";
    const size_t start = text.rfind('\n', at);
    const size_t end = text.find('\n', at);
    return text.substr(start == std::string::npos ? 0 : start + 1, end == std::string::npos ? end : end - start - 1);
}

// What is used from a home, and how a test sees that it was.
enum class Subject { DeployLibrary, RuntimeInstaller };

// Where a row puts what it changes.
enum class At { Nothing, AboveHome, Home, Bin, File };

enum class Plant { None, LinkAtHome, LinkAtBin, LinkAtFile, SecondName };

// How the home is reached: where a test puts it (right under the drive's
// root: the root is the folder above it), or by which other name. The drive
// rows give the home's own drive the answers Windows gives for a drive
// letter that names a folder: its DOS device (subst), or its root's final
// path.
enum class Reach { Local, RightUnderTheDriveRoot, Share, NetworkDrive, DriveNamingAFolder, DriveRootIsAFolder };

bool isLocal(Reach reach) { return reach == Reach::Local || reach == Reach::RightUnderTheDriveRoot; }

struct HomeCase {
    const char* name;
    At usersMayChange;  // what Windows answers as open to every user's changes
    Plant plant;
    Reach reach;
    bool used;           // loaded, or started
    At namedAt;          // what the one log line names (Nothing: no line)
    // The folder given by its short (8.3) name, as an administrator may
    // write a home ("C:\PROGRA~1\..."): the home (then named so that it has
    // one) or the folder above it; Nothing: every folder by its long name.
    At byShortName = At::Nothing;
};

const HomeCase kCases[] = {
    {"AdministratorsOnly", At::Nothing, Plant::None, Reach::Local, true, At::Nothing},
    {"UsersMayRenameAboveTheHome", At::AboveHome, Plant::None, Reach::Local, false, At::AboveHome},
    {"UsersMayChangeTheHome", At::Home, Plant::None, Reach::Local, false, At::Home},
    {"UsersMayChangeBin", At::Bin, Plant::None, Reach::Local, false, At::Bin},
    {"UsersMayChangeTheFile", At::File, Plant::None, Reach::Local, false, At::File},
    {"LinkAtBin", At::Nothing, Plant::LinkAtBin, Reach::Local, false, At::Bin},
    {"LinkAtTheFile", At::Nothing, Plant::LinkAtFile, Reach::Local, false, At::File},
    {"TheFileHasASecondName", At::Nothing, Plant::SecondName, Reach::Local, false, At::File},
    {"HomeOnAShare", At::Nothing, Plant::None, Reach::Share, false, At::Home},
    {"HomeOnANetworkDrive", At::Nothing, Plant::None, Reach::NetworkDrive, false, At::AboveHome},
    {"HomeOnADriveThatNamesAFolder", At::Nothing, Plant::None, Reach::DriveNamingAFolder, false, At::AboveHome},
    {"HomeOnADriveWhoseRootIsAFolder", At::Nothing, Plant::None, Reach::DriveRootIsAFolder, false, At::AboveHome},
    // Above such a home only its drive's root, where every user may add
    // folders, but rename or delete nothing.
    {"AdministratorsOnlyRightUnderTheDriveRoot", At::Nothing, Plant::None, Reach::RightUnderTheDriveRoot, true,
     At::Nothing},
    {"UsersMayChangeTheHomeRightUnderTheDriveRoot", At::Home, Plant::None, Reach::RightUnderTheDriveRoot, false,
     At::Home},
    // A home given by short names is the folder that bears them, judged as
    // itself, and the log names it as given.
    {"HomeByItsShortName", At::Nothing, Plant::None, Reach::Local, true, At::Nothing, At::Home},
    {"AboveTheHomeByItsShortName", At::Nothing, Plant::None, Reach::Local, true, At::Nothing, At::AboveHome},
    {"RightUnderTheDriveRootByItsShortName", At::Nothing, Plant::None, Reach::RightUnderTheDriveRoot, true,
     At::Nothing, At::Home},
    {"UsersMayChangeTheHomeGivenByItsShortName", At::Home, Plant::None, Reach::Local, false, At::Home, At::Home},
    // The short name of a link at the home's name, leading to a folder
    // beside it that holds the files.
    {"LinkAtTheHomeByItsShortName", At::Nothing, Plant::LinkAtHome, Reach::Local, false, At::Home, At::Home},
};

// A UNC name "\\<server>\share" that Wine maps to a folder of the test's:
// Wine looks "\\server\share\..." up in the prefix's dosdevices\unc folder.
class WineShare {
public:
    explicit WineShare(const std::string& folder) {
        const std::string prefix = testutil::environmentValue("WINEPREFIX");
        const std::string target = testutil::unixPathOf(folder);
        if (prefix.empty() || target.empty())
            return;
        server_ = "tolvasrv" + std::to_string(GetCurrentProcessId());
        serverDir_ = prefix + "/dosdevices/unc/" + server_;
        testutil::runUnixAndWaitFor("Z:\\bin\\mkdir", "/bin/mkdir -p \"" + serverDir_ + "\"",
                                    testutil::hostPath(serverDir_.c_str()),
                                    true);
        ready_ = testutil::runUnixAndWaitFor("Z:\\bin\\ln",
                                             "/bin/ln -s \"" + target + "\" \"" + serverDir_ + "/share\"",
                                             root() + "\\", true);
    }
    ~WineShare() {
        if (!serverDir_.empty())
            testutil::runUnixAndWaitFor("Z:\\bin\\rm", "/bin/rm -rf \"" + serverDir_ + "\"",
                                        testutil::hostPath(serverDir_.c_str()), false);
    }
    bool ready() const { return ready_; }
    std::string root() const { return "\\\\" + server_ + "\\share"; }

private:
    std::string server_;
    std::string serverDir_;
    bool ready_ = false;
};

// The drive letter of root, as Windows shows it when subst made it name
// folder: its DOS device names that folder's DOS path. Wine makes no drive
// that the tests can see this way (a drive given in the prefix has no DOS
// device, and Wine names every path below its target by it for about a
// second after it is gone), so the drive is the home's own, told as such.
class SubstDriveDevice {
public:
    SubstDriveDevice(const std::string& root, const std::string& folder) {
        const std::wstring target = L"\\?\?\\" + std::wstring(folder.begin(), folder.end());
        held_folders_internal::setDosDeviceHookForTesting(
            [root, target](const std::string& asked, std::wstring* out) -> DWORD {
                if (_stricmp(asked.c_str(), root.c_str()) != 0)
                    return ERROR_FILE_NOT_FOUND;
                *out = target;
                return ERROR_SUCCESS;
            });
    }
    ~SubstDriveDevice() { held_folders_internal::setDosDeviceHookForTesting(nullptr); }
    SubstDriveDevice(const SubstDriveDevice&) = delete;
    SubstDriveDevice& operator=(const SubstDriveDevice&) = delete;
};

// The root of a drive letter that names folder, as Windows opens it: its
// final path is the folder's (a drive that DefineDosDevice made from a
// volume's device path and a folder on it: its DOS device is no DOS path).
// Every other handle keeps its own final path.
class DriveRootOpensAsAFolder {
public:
    DriveRootOpensAsAFolder(const std::string& root, const std::string& folder) {
        const std::wstring rootFinal = L"\\\\?\\" + std::wstring(root.begin(), root.end());
        const std::wstring folderFinal = L"\\\\?\\" + std::wstring(folder.begin(), folder.end());
        held_folders_internal::setFinalPathHookForTesting(
            [rootFinal, folderFinal](HANDLE handle, std::wstring* out) -> bool {
                std::wstring path(32768, L'\0');
                const DWORD length = GetFinalPathNameByHandleW(handle, &path[0], static_cast<DWORD>(path.size()),
                                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
                if (length == 0 || length >= path.size())
                    return false;
                path.resize(length);
                *out = _wcsicmp(path.c_str(), rootFinal.c_str()) == 0 ? folderFinal : path;
                return true;
            });
    }
    ~DriveRootOpensAsAFolder() { held_folders_internal::setFinalPathHookForTesting(nullptr); }
    DriveRootOpensAsAFolder(const DriveRootOpensAsAFolder&) = delete;
    DriveRootOpensAsAFolder& operator=(const DriveRootOpensAsAFolder&) = delete;
};

class InstalledCode : public ::testing::TestWithParam<std::tuple<Subject, HomeCase>> {
protected:
    void SetUp() override {
        testutil::deleteRegTree(HKEY_LOCAL_MACHINE, kVendorKey, KEY_WOW64_64KEY);
        CreateDirectoryA(home().c_str(), nullptr);
        CreateDirectoryA(elsewhere().c_str(), nullptr);
    }
    void TearDown() override {
        held_folders_internal::setDriveTypeHookForTesting(nullptr);
        testutil::deleteRegTree(HKEY_LOCAL_MACHINE, kVendorKey, KEY_WOW64_64KEY);
        if (row().reach == Reach::RightUnderTheDriveRoot)
            testutil::removeTree(home());
    }
    Subject subject() const { return std::get<0>(GetParam()); }
    const HomeCase& row() const { return std::get<1>(GetParam()); }

    // A home right under the drive's root has a short name of its own; one
    // in the scratch folder only when a row gives it by that name.
    std::string home() const {
        if (row().reach == Reach::RightUnderTheDriveRoot)
            return rootHome_;
        return base_.file(row().byShortName == At::Home ? "Tolva Runtime Home" : "home");
    }
    std::string elsewhere() const { return base_.file("elsewhere"); }
    // The folder the files lie in: bin for the library, the home itself for
    // the runtime installer.
    std::string folderIn(const std::string& home) const {
        return subject() == Subject::DeployLibrary ? home + "\\bin" : home;
    }
    std::string fileName() const { return subject() == Subject::DeployLibrary ? "stager.dll" : "kessa.exe"; }
    std::string stagerLog() const { return base_.file("stager.log"); }
    std::string installerLog() const { return base_.file("kessa.log"); }

    // Copies what the subject uses into folder.
    void placeFiles(const std::string& folder) {
        CreateDirectoryA(folder.c_str(), nullptr);
        if (subject() == Subject::DeployLibrary) {
            for (const char* name : {"msvcr100.dll", "stager.dll"}) {
                ASSERT_TRUE(CopyFileA(testutil::besideExe(std::string("deploy-doubles\\") + name).c_str(),
                                      (folder + "\\" + name).c_str(), FALSE))
                    << name;
            }
        } else {
            ASSERT_TRUE(CopyFileA(testutil::hostPath(TDS_KIT_RUNTIME_INSTALLER_HOST_PATH).c_str(),
                                  (folder + "\\kessa.exe").c_str(), FALSE));
        }
    }

    std::string pathOf(At at, const std::string& home) const {
        switch (at) {
        case At::AboveHome:
            return home.substr(0, home.rfind('\\'));
        case At::Home:
            return home;
        case At::Bin:
            return home + "\\bin";
        case At::File:
            return folderIn(home) + "\\" + fileName();
        case At::Nothing:
            break;
        }
        return "";
    }

    // Uses the home as the launchers do; true when the code was used.
    bool use(const std::string& usedHome) {
        if (subject() == Subject::DeployLibrary) {
            try {
                DeployLibLoader loader(usedHome);
                return GetModuleHandleA("stager.dll") != nullptr && loader.isPreviousSecurityDecisionsExist();
            } catch (const DeployLibLoader::DeployLibLoaderError&) {
                EXPECT_EQ(GetModuleHandleA("stager.dll"), nullptr);
                EXPECT_EQ(GetModuleHandleA("msvcr100.dll"), nullptr);
                return false;
            }
        }
        const std::string stored = usedHome + "\\";
        testutil::setRawValue(HKEY_LOCAL_MACHINE, kKitKey, "TolvaHome", REG_SZ, stored.c_str(),
                              static_cast<DWORD>(stored.size() + 1), KEY_WOW64_64KEY);
        RunKitRuntimeInstaller(false, "", false);
        return !testutil::readFileLines(installerLog()).empty();
    }

    testutil::ScratchDir base_{"installed"};
    // A home right under the drive's root that the scratch folder is on,
    // named for this process.
    const std::string rootHome_ =
        base_.path().substr(0, 3) + "tds-installed-" + std::to_string(GetCurrentProcessId());
    testutil::ScopedRegBackup vendor_{HKEY_LOCAL_MACHINE, kVendorKey, KEY_WOW64_64KEY};
    testutil::ScopedEnvironment stagerLogVar_{"TDS_STAGER_LOG", stagerLog()};
    testutil::ScopedEnvironment installerLogVar_{"TDS_KIT_RUNTIME_INSTALLER_LOG", installerLog()};
    testutil::LogCapture log_;
};

TEST_P(InstalledCode, Use_OnlyWhatNobodyButTheAdministratorsCanHaveChanged) {
    const HomeCase& c = row();

    // The files where the row wants them: in place, or elsewhere behind a
    // link or a second name.
    std::unique_ptr<testutil::ScopedUnixLink> link;
    if (c.plant == Plant::LinkAtHome) {
        placeFiles(folderIn(elsewhere()));
        ASSERT_TRUE(RemoveDirectoryA(home().c_str()));
        link.reset(new testutil::ScopedUnixLink(elsewhere(), home()));
        ASSERT_TRUE(link->ready());
    } else if (c.plant == Plant::LinkAtBin) {
        placeFiles(elsewhere() + "\\bin");
        link.reset(new testutil::ScopedUnixLink(elsewhere() + "\\bin", home() + "\\bin"));
        ASSERT_TRUE(link->ready());
    } else {
        placeFiles(folderIn(home()));
    }
    const std::string file = folderIn(home()) + "\\" + fileName();
    const std::string other = elsewhere() + "\\" + fileName();
    if (c.plant == Plant::LinkAtFile) {
        // Wine follows a Unix link to a file without showing it: the final
        // path tells, as the link's own attributes tell on Windows.
        ASSERT_TRUE(MoveFileA(file.c_str(), other.c_str()));
        link.reset(new testutil::ScopedUnixLink(other, file));
        ASSERT_TRUE(link->ready());
    } else if (c.plant == Plant::SecondName) {
        ASSERT_TRUE(MoveFileA(file.c_str(), other.c_str()));
        ASSERT_TRUE(CreateHardLinkA(file.c_str(), other.c_str(), nullptr));
    }

    std::string usedHome = home();
    if (c.byShortName != At::Nothing) {
        const std::string folder = pathOf(c.byShortName, home());
        const std::string name = testutil::shortNameOf(folder);
        ASSERT_FALSE(name.empty()) << folder << " has no short name of its own";
        usedHome = folder.substr(0, folder.rfind('\\') + 1) + name + home().substr(folder.size());
    }
    std::unique_ptr<WineShare> share;
    std::unique_ptr<SubstDriveDevice> substDevice;
    std::unique_ptr<DriveRootOpensAsAFolder> rootAsFolder;
    if (c.reach == Reach::Share) {
        share.reset(new WineShare(base_.path()));
        ASSERT_TRUE(share->ready()) << "Wine maps no UNC name to the test's folder here";
        usedHome = share->root() + "\\home";
    } else if (c.reach == Reach::DriveNamingAFolder) {
        substDevice.reset(new SubstDriveDevice(home().substr(0, 3), base_.path()));
    } else if (c.reach == Reach::DriveRootIsAFolder) {
        rootAsFolder.reset(new DriveRootOpensAsAFolder(home().substr(0, 3), base_.path()));
    } else if (c.reach == Reach::NetworkDrive) {
        // A drive letter that Windows maps to a share.
        held_folders_internal::setDriveTypeHookForTesting([](const std::string&) { return UINT(DRIVE_REMOTE); });
    }

    std::vector<std::string> open;
    if (c.usersMayChange != At::Nothing)
        open.push_back(pathOf(c.usersMayChange, home()));
    const testutil::InstalledHomeSecurity security(home(), open);

    EXPECT_EQ(use(usedHome), c.used) << log_.text();
    const std::string refused =
        subject() == Subject::DeployLibrary ? "stager.dll is not loaded: " : "kessa.exe is not started: ";
    const std::string text = log_.text();
    if (c.namedAt == At::Nothing) {
        EXPECT_EQ(text.find(refused), std::string::npos) << text;
    } else {
        // One line, naming the file and what failed.
        const std::string named =
            c.reach == Reach::Share   ? usedHome
            : isLocal(c.reach)        ? pathOf(c.namedAt, usedHome)
                                      : usedHome.substr(0, 3);
        const std::string line = lineWith(text, refused);
        EXPECT_EQ(testutil::countOf(text, refused), 1u) << text;
        EXPECT_NE(line.find(folderIn(usedHome) + "\\" + fileName() + " is not"), std::string::npos) << line;
        EXPECT_NE(line.find(named + (c.usersMayChange == c.namedAt ? " may be changed" : " failed with")),
                  std::string::npos)
            << line << "\nexpected to name " << named;
    }
    if (subject() == Subject::RuntimeInstaller && isLocal(c.reach)) {
        // Gone once it ran or was refused, as itself: never what a link or
        // its other name leads to. (Wine shows no link as one: there the
        // link at the file stays, where Windows removes it. A home that is
        // a link is never held, and nothing is removed through it.)
        if (c.plant != Plant::LinkAtFile && c.plant != Plant::LinkAtHome) {
            EXPECT_FALSE(testutil::fileExists(file)) << file;
        }
        if (c.plant != Plant::None) {
            EXPECT_TRUE(testutil::fileExists(other)) << other;
        }
    }
}

// A file of a home given by its short (8.3) name, in a home given by its
// own, as the launchers hold, check and start it: the file that bears the
// name is held, its path (short names throughout) is checked to name it,
// started by that path, and removed as itself. The short name of a link
// that leads to a file beside it, and of a file with a second name, are
// refused as their long names are, with the path as given.
TEST(InstalledFileByShortName, Hold_TheFileThatBearsTheNameOnly) {
    testutil::ScratchDir base("short-named");
    const std::string home = base.file("Tolva Kit Home");
    ASSERT_TRUE(CreateDirectoryA(home.c_str(), nullptr));
    const std::string installer = home + "\\Runtime Installer Long.exe";
    ASSERT_TRUE(CopyFileA(testutil::hostPath(TDS_KIT_RUNTIME_INSTALLER_HOST_PATH).c_str(), installer.c_str(), FALSE));
    ASSERT_TRUE(testutil::writeFileBytes(home + "\\Other Installer Long.exe", "other"));
    const testutil::ScopedUnixLink link(home + "\\Other Installer Long.exe", home + "\\Installer Link Long.exe");
    ASSERT_TRUE(link.ready());
    ASSERT_TRUE(testutil::writeFileBytes(base.file("victim.exe"), "victim"));
    ASSERT_TRUE(CreateHardLinkA((home + "\\Second Named Long.exe").c_str(), base.file("victim.exe").c_str(), nullptr));
    const testutil::InstalledHomeSecurity security(home);
    const testutil::ScopedEnvironment log("TDS_KIT_RUNTIME_INSTALLER_LOG", base.file("kessa.log"));
    const std::string shortHome = base.path() + "\\" + testutil::shortNameOf(home);
    ASSERT_NE(shortHome, base.path() + "\\");
    const struct {
        const char* what;
        std::string file;  // by its long name
        DWORD error;
    } cases[] = {
        {"the file", installer, ERROR_SUCCESS},
        {"a link's, to a file beside it", home + "\\Installer Link Long.exe", ERROR_CANT_ACCESS_FILE},
        {"a file with a second name", home + "\\Second Named Long.exe", ERROR_TOO_MANY_LINKS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = testutil::shortNameOf(c.file);
        ASSERT_FALSE(name.empty());
        InstalledFile file;
        InstalledFileRefusal refusal;
        EXPECT_EQ(file.hold(KitHomeFolderChain(shortHome), name, &refusal), c.error == ERROR_SUCCESS)
            << refusal.text();
        EXPECT_EQ(file.path(), shortHome + "\\" + name);
        if (c.error != ERROR_SUCCESS) {
            EXPECT_EQ(refusal.where, file.path());
            EXPECT_EQ(refusal.error, c.error);
            EXPECT_FALSE(file.isHeld());
            continue;
        }
        EXPECT_EQ(file.checkPath(), static_cast<DWORD>(ERROR_SUCCESS));
        const std::string commandLine = "\"" + file.path() + "\" /s";
        EXPECT_EQ(Executor::ExecProcessWaitForFinish(file.path(), commandLine, 1, testutil::kDeadlineMs, nullptr), 0u);
        EXPECT_EQ(testutil::readFileLines(base.file("kessa.log")), std::vector<std::string>{"/s"});
        EXPECT_EQ(file.remove(), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_FALSE(testutil::fileExists(c.file));
    }
    EXPECT_EQ(testutil::readFileText(home + "\\Other Installer Long.exe"), "other");
    EXPECT_EQ(testutil::readFileText(base.file("victim.exe")), "victim");
}

// How a home's path becomes its chain: the volume's root, the folders above
// the home, the home, and what is below it; anything but a drive's path is
// kept whole as the root, which the held folders refuse.
TEST(InstalledHomeChains, Chains_SpellTheVolumeRootThenEachFolder) {
    using Rule = HeldFolders::Rule;
    struct Case {
        const char* home;
        bool kit;
        const char* root;
        bool rootIsHome;
        std::vector<std::pair<std::string, Rule>> levels;
    };
    const Rule above = Rule::AboveInstalledHome;
    const Rule installed = Rule::InstalledHome;
    const Case cases[] = {
        {"C:\\Program Files\\Tolva\\kessa9", false, "C:\\", false,
         {{"Program Files", above}, {"Tolva", above}, {"kessa9", installed}, {"bin", installed}}},
        // Doubled, trailing and forward slashes name the same folders.
        {"D:/Kit\\\\Here\\", true, "D:\\", false, {{"Kit", above}, {"Here", installed}}},
        // Right under the drive's root: the root is above the home.
        {"C:\\Kessa", false, "C:\\", false, {{"Kessa", installed}, {"bin", installed}}},
        // The drive's root itself as the home.
        {"C:\\", true, "C:\\", true, {}},
        {"C:\\", false, "C:\\", true, {{"bin", installed}}},
        {"\\\\server\\share\\kit\\", true, "\\\\server\\share\\kit", false, {}},
        {"\\\\server\\share\\rt", false, "\\\\server\\share\\rt", false, {{"bin", installed}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home);
        const FolderChain chain = c.kit ? KitHomeFolderChain(c.home) : DeployLibraryFolderChain(c.home);
        EXPECT_TRUE(chain.localVolumeRoot);
        EXPECT_EQ(chain.root, c.root);
        EXPECT_EQ(chain.rootIsHome, c.rootIsHome);
        std::vector<std::pair<std::string, Rule>> levels;
        for (const HeldFolders::Level& level : chain.levels)
            levels.emplace_back(level.name, level.rule);
        EXPECT_EQ(levels, c.levels);
    }
    // Log lines name a level below a drive's root with one backslash.
    EXPECT_EQ(DeployLibraryFolderChain("C:\\rt").levelPath(0), "C:\\rt");
}

// Every row for both, but bin's rows for the runtime installer, which lies
// in the home itself.
std::vector<std::tuple<Subject, HomeCase>> allRows() {
    std::vector<std::tuple<Subject, HomeCase>> rows;
    for (const Subject subject : {Subject::DeployLibrary, Subject::RuntimeInstaller}) {
        for (const HomeCase& c : kCases) {
            const bool bin = c.plant == Plant::LinkAtBin || c.usersMayChange == At::Bin;
            if (!bin || subject == Subject::DeployLibrary)
                rows.emplace_back(subject, c);
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(
    Homes, InstalledCode, ::testing::ValuesIn(allRows()),
    [](const ::testing::TestParamInfo<std::tuple<Subject, HomeCase>>& info) {
        return std::string(std::get<0>(info.param) == Subject::DeployLibrary ? "DeployLibrary_" : "RuntimeInstaller_") +
               std::get<1>(info.param).name;
    });

}  // namespace
