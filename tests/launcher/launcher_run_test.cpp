// The end of a runtime launcher run against the prefix's real registry and
// lock file: what it removes once the run is claimed, and what it leaves to
// another launcher's install before that. And the check of the user's
// folders before a run writes there: folders named outside the ANSI code
// page, with and without short names.
#include "launcher/launcher_run.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "common/child_process.h"
#include "common/files.h"
#include "common/log_capture.h"
#include "common/non_ansi_folder.h"
#include "common/short_names.h"
#include "common/program_folder.h"
#include "common/scoped_environment.h"
#include "common/test_util.h"
#include "common/text_conversion.h"
#include "common/window_finder.h"
#include "foundation/ansi_path_internal.h"
#include "foundation/shell_utils.h"
#include "launcher/installation_lock.h"

namespace {

const char kVendor[] = "SOFTWARE\\TolvaSoft";
const char kPolicy[] = "SOFTWARE\\TolvaSoft\\Tolva Update\\Policy";

std::string lockPath() {
    char path[MAX_PATH] = {};
    return GetInstallationFlagPath(path, sizeof path) ? path : "";
}

bool keyExists(const std::string& key) { return testutil::registryKeyExists(HKEY_LOCAL_MACHINE, key); }

bool valueExists(const std::string& key, const char* name) {
    return testutil::registryValueExists(HKEY_LOCAL_MACHINE, key, name);
}

// The values a running install has in the registry, as the silent install
// and the package leave them.
void seedRunningInstall() {
    HKEY silent = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kVendor) + "\\SilentInstall").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &silent, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(silent);
    testutil::setRawValue(HKEY_LOCAL_MACHINE, kVendor, "InstallStatus", REG_SZ, "reinstall", 10);
    testutil::setRawValue(HKEY_LOCAL_MACHINE, kPolicy, "VisitorId", REG_SZ, "visitor", 7);
    testutil::setRawValue(HKEY_LOCAL_MACHINE, kPolicy, "Method", REG_SZ, "tcab", 4);
}

class CleanUpInstallRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        vendor_.clear();
        DeleteFileA(lockPath().c_str());
    }
    void TearDown() override {
        CleanUpInstallRun(0);
        DeleteFileA(lockPath().c_str());
    }

    testutil::ScopedRegBackup vendor_{HKEY_LOCAL_MACHINE, kVendor};
};

// A run that failed before its lock (the last-resort end of WinMain) while
// another launcher installs: that install keeps its values and its lock.
TEST_F(CleanUpInstallRunTest, BeforeTheClaim_LeavesAnotherInstallsValuesAndLock) {
    const std::string tag = std::to_string(GetCurrentProcessId());
    const std::string readyName = "TdsCleanUpReady" + tag, releaseName = "TdsCleanUpRelease" + tag;
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, releaseName.c_str());
    testutil::ChildProcess other;
    ASSERT_TRUE(other.start(testutil::quote(testutil::besideExe("launcher_lock_helper.exe")) + " hold " + readyName +
                            " " + releaseName));
    ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
    seedRunningInstall();

    EXPECT_EQ(CleanUpInstallRun(-1), -1);

    EXPECT_TRUE(keyExists(std::string(kVendor) + "\\SilentInstall"));
    EXPECT_TRUE(valueExists(kVendor, "InstallStatus"));
    EXPECT_TRUE(valueExists(kPolicy, "VisitorId"));
    EXPECT_TRUE(valueExists(kPolicy, "Method"));
    EXPECT_TRUE(IsAnotherInstallationInProgress());
    SetEvent(release);
    EXPECT_TRUE(other.wait(20000));
    EXPECT_EQ(other.exitCode(), 10u);
    CloseHandle(ready);
    CloseHandle(release);
}

TEST_F(CleanUpInstallRunTest, AfterTheClaim_RemovesTheRunsValuesAndReleasesTheLock) {
    ASSERT_EQ(SetInstallationFlag(), 1);
    ClaimInstallRun();
    seedRunningInstall();

    EXPECT_EQ(CleanUpInstallRun(1603), 1603);

    EXPECT_FALSE(keyExists(std::string(kVendor) + "\\SilentInstall"));
    EXPECT_FALSE(valueExists(kVendor, "InstallStatus"));
    EXPECT_FALSE(valueExists(kPolicy, "VisitorId"));
    EXPECT_FALSE(valueExists(kPolicy, "Method"));
    EXPECT_FALSE(testutil::fileExists(lockPath()));
    // The claim ends with the run: a later clean-up leaves the values alone.
    seedRunningInstall();
    EXPECT_EQ(CleanUpInstallRun(-1), -1);
    EXPECT_TRUE(valueExists(kVendor, "InstallStatus"));
}

class UserFolderPathTest : public ::testing::Test {
protected:
    void TearDown() override { ansi_path_internal::setShortPathNameForTesting(nullptr); }

    HINSTANCE instance_ = GetModuleHandleW(nullptr);
    testutil::NonAnsiFolder user_;
    testutil::LogCapture log_;
};

TEST_F(UserFolderPathTest, FoldersWithShortNames_RunGoesOnByTheShortNames) {
    const std::wstring temp = user_.folder(L"Temp");
    const std::wstring localLow = user_.folder(L"LocalLow");
    testutil::ScopedEnvironment tmp(L"TMP", temp), tempVar(L"TEMP", temp);
    testutil::LocalLowMoved moved(localLow);

    EXPECT_FALSE(StopForUserFolderWithoutAnsiPath(instance_, true).has_value());
    char userData[MAX_PATH] = {};
    ASSERT_TRUE(GetAppDataLowDir(userData));
    EXPECT_EQ(testutil::fromAnsi(userData), testutil::shortPathOf(localLow));
    // The lock lives there: a path with "?" in it could not be made.
    const std::string lock = lockPath();
    ASSERT_FALSE(lock.empty());
    EXPECT_EQ(lock.find('?'), std::string::npos) << lock;
    EXPECT_NE(GetFileAttributesW((localLow + L"\\Brask\\Tolva").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(UserFolderPathTest, FolderWithoutShortName_SilentRunEndsWithMinusOneAndTheLogNamesIt) {
    const std::wstring temp = user_.folder(L"Temp");
    const std::wstring localLow = user_.folder(L"LocalLow");
    const struct {
        bool tempMoved;
        bool localLowMoved;
        std::wstring named;
    } cases[] = {{true, false, temp}, {false, true, localLow}};
    for (const auto& c : cases) {
        testutil::ScopedEnvironment tmp(L"TMP"), tempVar(L"TEMP");
        if (c.tempMoved) {
            tmp.set(temp);
            tempVar.set(temp);
        }
        std::unique_ptr<testutil::LocalLowMoved> moved;
        if (c.localLowMoved)
            moved = std::make_unique<testutil::LocalLowMoved>(localLow);
        ansi_path_internal::setShortPathNameForTesting(testutil::longNameAsShortName);
        EXPECT_EQ(StopForUserFolderWithoutAnsiPath(instance_, true), std::optional<int>(-1));
        ansi_path_internal::setShortPathNameForTesting(nullptr);
        EXPECT_TRUE(log_.contains("ERROR: The folder " + testutil::toUtf8(c.named) +
                                  " has no path in the ANSI code page and no short name. Exiting installer."))
            << log_.text();
    }
}

// The box of an interactive run, read and answered by a person: a thread of
// the test waits for it and presses OK. A box that does not come within the
// deadline (another caption, say) fails the test; whatever box this process
// shows then is answered too, so the call under test returns.
TEST_F(UserFolderPathTest, FolderWithoutShortName_InteractiveRunShowsTheBox) {
    const std::wstring temp = user_.folder(L"Temp");
    testutil::ScopedEnvironment tmp(L"TMP", temp), tempVar(L"TEMP", temp);
    ansi_path_internal::setShortPathNameForTesting(testutil::longNameAsShortName);
    static const char kCaption[] = "Unsupported Folder Name";
    static const DWORD kDeadlineMs = 60000;
    struct Seen {
        bool found = false;
        std::wstring text;
        std::string otherCaptions;
        HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    } seen;
    HANDLE reader = CreateThread(
        nullptr, 0,
        [](void* param) -> DWORD {
            Seen& s = *static_cast<Seen*>(param);
            const ULONGLONG deadline = GetTickCount64() + kDeadlineMs;
            while (WaitForSingleObject(s.stop, 100) == WAIT_TIMEOUT) {
                if (HWND box = testutil::findWindow(testutil::dialogsOf(0, kCaption))) {
                    wchar_t text[4096] = {};
                    GetDlgItemTextW(box, 0xFFFF, text, 4096);
                    s.text = text;
                    s.found = true;
                    PostMessageW(box, WM_COMMAND, IDOK, 0);
                    break;
                }
                if (GetTickCount64() >= deadline) {
                    for (HWND other : testutil::findWindows(testutil::dialogsOf(0))) {
                        s.otherCaptions += "\"" + testutil::windowTitle(other) + "\" ";
                        PostMessageW(other, WM_COMMAND, IDOK, 0);
                    }
                    break;
                }
            }
            return 0;
        },
        &seen, 0, nullptr);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(StopForUserFolderWithoutAnsiPath(instance_, false), std::optional<int>(-1));
    SetEvent(seen.stop);
    EXPECT_EQ(WaitForSingleObject(reader, 10000), WAIT_OBJECT_0);
    CloseHandle(reader);
    CloseHandle(seen.stop);
    ASSERT_TRUE(seen.found) << "no box \"" << kCaption << "\" within " << kDeadlineMs / 1000
                            << " s; boxes shown then: " << seen.otherCaptions;
    EXPECT_NE(seen.text.find(L"its name contains characters outside the system's language settings"),
              std::wstring::npos)
        << testutil::toUtf8(seen.text);
    EXPECT_NE(seen.text.find(L"\n\n" + temp), std::wstring::npos) << testutil::toUtf8(seen.text);
}

}  // namespace
