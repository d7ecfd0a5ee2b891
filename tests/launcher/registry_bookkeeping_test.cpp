// The launcher's registry bookkeeping against the prefix's real registry;
// every key touched is copied first and put back afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include "common/log_capture.h"
#include "common/test_util.h"
#include "launcher/kessa_metrics.h"
#include "launcher/policy_registry.h"
#include "launcher/product_identity.h"
#include "launcher/runtime_registry.h"
#include "launcher/user_registry_flags.h"
#include "launcher/vendor_registry.h"

namespace {

using testutil::setRawValue;

// Opens with KEY_READ plus an optional WOW64 view flag (0 means the process's default view) and
// closes the handle at once. Any open failure, not only absence, reports false.
bool keyExists(HKEY root, const char* path, REGSAM view = 0) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Gives each test an HKLM vendor key that starts out absent, and puts the original key back when
// the fixture is destroyed.
class VendorKeyTest : public ::testing::Test {
protected:
    void SetUp() override { vendor_.clear(); }
    // Members are built before SetUp runs, so the backup copy is taken before SetUp clears the
    // key.
    testutil::ScopedRegBackup vendor_{HKEY_LOCAL_MACHINE, "SOFTWARE\\TolvaSoft"};
};

// With the vendor key cleared, the first read fails. After a write, the value reads back. A 5-byte
// buffer cannot hold "reinstall", which needs 10 bytes with its terminator, so that read fails
// instead of truncating. SetInstallStatus(nullptr) removes the value and returns 1. Because the
// key then holds nothing else, the key itself disappears too.
TEST_F(VendorKeyTest, InstallStatusRoundTripAndEmptyKeyRemoved) {
    char buffer[64];
    EXPECT_FALSE(GetTolvaSoftRegValue("InstallStatus", buffer, sizeof buffer));
    ASSERT_TRUE(SetTolvaSoftRegValue("reinstall", "InstallStatus"));
    ASSERT_TRUE(GetTolvaSoftRegValue("InstallStatus", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "reinstall");
    EXPECT_FALSE(GetTolvaSoftRegValue("InstallStatus", buffer, 5));  // does not fit
    EXPECT_EQ(SetInstallStatus(nullptr), 1);
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\TolvaSoft"));
}

// A subkey under the vendor key keeps the key alive when the status value is removed. Deleting the
// subkey succeeds once, and a second delete reports ERROR_FILE_NOT_FOUND rather than success.
TEST_F(VendorKeyTest, RemovingStatusKeepsKeyWithOtherContent) {
    SetTolvaSoftRegValue("exists", "InstallStatus");
    ASSERT_EQ(CreateTolvaSoftSubkey("SilentInstall"), 0);
    SetInstallStatus(nullptr);
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\TolvaSoft\\SilentInstall"));
    EXPECT_EQ(DeleteTolvaSoftSubkey("SilentInstall"), 0);
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\TolvaSoft\\SilentInstall"));
    EXPECT_EQ(DeleteTolvaSoftSubkey("SilentInstall"), ERROR_FILE_NOT_FOUND);
}

// setRawValue stores exactly the given byte count, so each value here has a chosen type and
// length. A zero-byte REG_SZ is refused, and the output buffer is left as an empty string, not
// "junk". A REG_DWORD is refused by its type. A 4-byte REG_EXPAND_SZ ("%x%" plus terminator) is
// accepted as text.
TEST_F(VendorKeyTest, MalformedTextValuesAreRefused) {
    setRawValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\TolvaSoft", "empty", REG_SZ, "", 0);
    const DWORD one = 1;
    setRawValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\TolvaSoft", "dword", REG_DWORD, &one, 4);
    setRawValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\TolvaSoft", "expand", REG_EXPAND_SZ, "%x%", 4);
    char buffer[16] = "junk";
    EXPECT_FALSE(GetTolvaSoftRegValue("empty", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(GetTolvaSoftRegValue("dword", buffer, sizeof buffer));
    EXPECT_TRUE(GetTolvaSoftRegValue("expand", buffer, sizeof buffer));
    EXPECT_EQ(DeleteTolvaSoftValue("expand"), 0);
    EXPECT_FALSE(GetTolvaSoftRegValue("expand", buffer, sizeof buffer));
}

// ClearMSIStatus returns 0 even when the vendor key is missing, and only logs. GetMSIStatus needs
// both DWORDs: with only MSIStatusError present it returns ERROR_FILE_NOT_FOUND. Once both exist
// it returns 0 and fills e=1603 and x=2932. The error value is then replaced by an 8-byte
// REG_QWORD. Clearing still removes it, and a repeated clear is still 0.
TEST_F(VendorKeyTest, MsiStatusReadAndCleared) {
    testutil::LogCapture log;
    EXPECT_EQ(ClearMSIStatus(), 0);  // no vendor key
    EXPECT_TRUE(log.contains("Could not find HKEY_LOCAL_MACHINE, SOFTWARE\\TolvaSoft registry key."));
    const DWORD error = 1603, extended = 2932;
    setRawValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\TolvaSoft", "MSIStatusError", REG_DWORD, &error, 4);
    DWORD e = 0, x = 0;
    EXPECT_EQ(GetMSIStatus(&e, &x), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(log.contains("Could not get MSIStatusExtendedError registry value."));
    setRawValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\TolvaSoft", "MSIStatusExtendedError", REG_DWORD, &extended, 4);
    EXPECT_EQ(GetMSIStatus(&e, &x), 0);
    EXPECT_EQ(e, 1603u);
    EXPECT_EQ(x, 2932u);
    // An oversized value is removed as well.
    const uint64_t wide = 7;
    setRawValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\TolvaSoft", "MSIStatusError", REG_QWORD, &wide, 8);
    EXPECT_EQ(ClearMSIStatus(), 0);
    EXPECT_EQ(GetMSIStatus(&e, &x), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ClearMSIStatus(), 0);  // already gone
}

// The buffer is pre-filled with 'G' so that a missing terminator would make the comparison fail.
// "abc123" is 6 characters, so the 6-byte buffer below lacks the 7th byte for the terminator and
// the read must fail. Writing nullptr removes the value, after which reading fails.
TEST_F(VendorKeyTest, PolicyValuesReadTerminated) {
    ASSERT_TRUE(SetPolicyValue(nullptr, "VisitorId", "abc123"));
    // (Wine stores every REG_SZ with a NUL, so the stored length is not
    // observable here.)
    char buffer[16];
    memset(buffer, 'G', sizeof buffer);
    DWORD size = sizeof buffer;
    ASSERT_TRUE(GetPolicyValue(nullptr, "VisitorId", buffer, &size));
    EXPECT_STREQ(buffer, "abc123");
    char exact[6];
    size = sizeof exact;
    EXPECT_FALSE(GetPolicyValue(nullptr, "VisitorId", exact, &size));  // no room for the end
    EXPECT_TRUE(SetPolicyValue(nullptr, "VisitorId", nullptr));
    size = sizeof buffer;
    EXPECT_FALSE(GetPolicyValue(nullptr, "VisitorId", buffer, &size));
}

// Each version subkey is created by writing a 1-byte empty string into it. The current runtime
// version and the short "9.9" are ignored, and on failure the buffer keeps "untouched". The
// expected result is 1.8.0_91 over 1.8.0_401, the order a character-by-character string comparison
// gives ('9' > '4'), not a numeric comparison of the update number.
TEST_F(VendorKeyTest, PreviousVersionIsGreatestOtherThanCurrent) {
    const std::string base = "SOFTWARE\\TolvaSoft\\Tolva Runtime Environment";
    char buffer[128] = "untouched";
    EXPECT_FALSE(GetPreviousKessaVersion(buffer));
    setRawValue(HKEY_LOCAL_MACHINE, base + "\\" + GetCurrentRuntimeVersion(), "x", REG_SZ, "", 1);
    setRawValue(HKEY_LOCAL_MACHINE, base + "\\9.9", "x", REG_SZ, "", 1);  // too short
    EXPECT_FALSE(GetPreviousKessaVersion(buffer));
    EXPECT_STREQ(buffer, "untouched");
    setRawValue(HKEY_LOCAL_MACHINE, base + "\\1.8.0_401", "x", REG_SZ, "", 1);
    setRawValue(HKEY_LOCAL_MACHINE, base + "\\1.8.0_91", "x", REG_SZ, "", 1);
    setRawValue(HKEY_LOCAL_MACHINE, base + "\\1.7.0_99", "x", REG_SZ, "", 1);
    ASSERT_TRUE(GetPreviousKessaVersion(buffer));
    EXPECT_STREQ(buffer, "1.8.0_91");
}

// A second backup covers the 32-bit view of the same key. "Both" holds different text in each view
// and the lookup returns the 64-bit one. "Only32" is found through the 32-bit view. A DWORD value
// or a missing key gives 0. size is reset before each call because a call can overwrite it. 7
// bytes is "C:\x64" plus its terminator.
TEST_F(VendorKeyTest, StringValueFromEitherView) {
    testutil::ScopedRegBackup wow{HKEY_LOCAL_MACHINE, "SOFTWARE\\TolvaSoft", KEY_WOW64_32KEY};
    wow.clear();
    setRawValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\TolvaSoft\\Only32", "Home", REG_SZ, "C:\\x86", 7, KEY_WOW64_32KEY);
    setRawValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\TolvaSoft\\Both", "Home", REG_SZ, "C:\\x64", 7, KEY_WOW64_64KEY);
    setRawValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\TolvaSoft\\Both", "Home", REG_SZ, "C:\\x86", 7, KEY_WOW64_32KEY);
    const DWORD one = 1;
    setRawValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\TolvaSoft\\Both", "Num", REG_DWORD, &one, 4, KEY_WOW64_64KEY);
    char buffer[64];
    DWORD size = sizeof buffer;
    EXPECT_EQ(GetRegValueOfStringType("Home", buffer, "SOFTWARE\\TolvaSoft\\Both", &size), 1);
    EXPECT_STREQ(buffer, "C:\\x64");
    size = sizeof buffer;
    EXPECT_EQ(GetRegValueOfStringType("Home", buffer, "SOFTWARE\\TolvaSoft\\Only32", &size), 1);
    EXPECT_STREQ(buffer, "C:\\x86");
    size = sizeof buffer;
    EXPECT_EQ(GetRegValueOfStringType("Num", buffer, "SOFTWARE\\TolvaSoft\\Both", &size), 0);
    size = sizeof buffer;
    EXPECT_EQ(GetRegValueOfStringType("Home", buffer, "SOFTWARE\\TolvaSoft\\None", &size), 0);
}

// Clears the metrics key in both the 32-bit and 64-bit views and restores them afterwards. Both
// are backed up so the test can check that nothing lands in the 64-bit view.
class MetricsTest : public ::testing::Test {
protected:
    void SetUp() override {
        metrics32_.clear();
        metrics64_.clear();
    }
    struct Report {
        LONG result;
        std::string counted, updates, attempts;
    };
    // All three output buffers share one size argument (sizeof counted), so they must stay the
    // same length. The returned text is copied into strings.
    Report update(const char* version, int result) {
        char counted[16], updates[16], attempts[16];
        Report r;
        r.result = GetUpdatedKessaMetrics(version, result, counted, updates, attempts, sizeof counted);
        r.counted = counted;
        r.updates = updates;
        r.attempts = attempts;
        return r;
    }
    // "(none)" marks any failed read, so absent values can be compared as text.
    std::string text(const char* name) {
        char buffer[64];
        DWORD size = sizeof buffer;
        return GetKessaMetrics(nullptr, name, buffer, &size) == ERROR_SUCCESS ? buffer : "(none)";
    }
    testutil::ScopedRegBackup metrics32_{HKEY_LOCAL_MACHINE, "Software\\KessaMetrics", KEY_WOW64_32KEY};
    testutil::ScopedRegBackup metrics64_{HKEY_LOCAL_MACHINE, "Software\\KessaMetrics", KEY_WOW64_64KEY};
};

// Trace: the first 1603 gives counted "ZZ", attempts 1 and updates 0. A repeat of the same version
// raises attempts to 2 and records NewKessaVersion. A new version restarts attempts at 1. The
// first success gives "false", moves the version to KessaVersion and drops NewKessaVersion. A
// second success gives "true". Only a success with a different version raises updates to 1. 1602
// gives "YY". -128 drops InstallAttempts entirely.
TEST_F(MetricsTest, SequenceOfFailuresAndSuccesses) {
    testutil::LogCapture log;
    Report r = update("9.1.0_12", 1603);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.counted, "ZZ");
    EXPECT_EQ(r.attempts, "1");
    EXPECT_EQ(r.updates, "0");
    r = update("9.1.0_12", 1603);
    EXPECT_EQ(r.attempts, "2");
    EXPECT_EQ(text("NewKessaVersion"), "9.1.0_12");
    r = update("9.1.0_13", 1603);  // another version starts again
    EXPECT_EQ(r.attempts, "1");

    r = update("9.1.0_13", 0);
    EXPECT_EQ(r.counted, "false");
    EXPECT_EQ(r.updates, "0");  // no count before: 0
    EXPECT_EQ(text("NewKessaVersion"), "(none)");
    EXPECT_EQ(text("KessaVersion"), "9.1.0_13");
    r = update("9.1.0_13", 0);  // same version again: not an update
    EXPECT_EQ(r.counted, "true");
    EXPECT_EQ(r.updates, "0");
    r = update("9.2.0_1", 0);
    EXPECT_EQ(r.updates, "1");
    r = update("9.2.0_1", 1602);
    EXPECT_EQ(r.counted, "YY");
    r = update("9.2.0_1", -128);  // neither: attempts removed, nothing counted
    EXPECT_EQ(text("InstallAttempts"), "(none)");
    EXPECT_TRUE(log.contains("GetUpdatedKessaMetrics() - MachineCount registry value created"));
    EXPECT_TRUE(log.contains("GetUpdatedKessaMetrics() - MachineCounted: YY, InstallAttempts: 1, UpdateCount: 1"));

    // Everything lives in the 32-bit view and goes with the key.
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, "Software\\KessaMetrics", KEY_WOW64_32KEY));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "Software\\KessaMetrics", KEY_WOW64_64KEY));
    EXPECT_EQ(RemoveKessaMetrics(), 0);
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "Software\\KessaMetrics", KEY_WOW64_32KEY));
    EXPECT_TRUE(log.contains("RemoveKessaMetrics() - KessaMetrics key successfully removed"));
    EXPECT_EQ(RemoveKessaMetrics(), ERROR_FILE_NOT_FOUND);
}

// TakeOfferedSPCount returns -1 when the value is absent. A DWORD is returned once and then
// removed, so the next call is -1 again. A value of the wrong type gives -2.
TEST_F(MetricsTest, OfferedCountTakenOnce) {
    EXPECT_EQ(TakeOfferedSPCount(), -1);
    const DWORD three = 3;
    setRawValue(HKEY_LOCAL_MACHINE, "Software\\KessaMetrics", "OfferedSPCnt", REG_DWORD, &three, 4, KEY_WOW64_32KEY);
    EXPECT_EQ(TakeOfferedSPCount(), 3);
    EXPECT_EQ(TakeOfferedSPCount(), -1);
    setRawValue(HKEY_LOCAL_MACHINE, "Software\\KessaMetrics", "OfferedSPCnt", REG_SZ, "3", 2, KEY_WOW64_32KEY);
    EXPECT_EQ(TakeOfferedSPCount(), -2);
}

// Both HKCU keys are backed up. Creating the FIUCancel subkey makes TakeFIUCancel true exactly
// once, since it removes what it found. The RunOnce value is deleted first so the check starts
// absent. A command naming another program counts as a pending retry, but one naming
// KessaRunOnce.exe does not.
TEST(UserFlags, FiuCancelTakenOnceAndRunOnceRetry) {
    testutil::ScopedRegBackup vendor{HKEY_CURRENT_USER, "Software\\TolvaSoft"};
    testutil::ScopedRegBackup runOnce{HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"};
    vendor.clear();
    EXPECT_FALSE(TakeFIUCancel());
    setRawValue(HKEY_CURRENT_USER, "Software\\TolvaSoft\\FIUCancel", "x", REG_SZ, "", 1);
    EXPECT_TRUE(TakeFIUCancel());
    EXPECT_FALSE(TakeFIUCancel());

    RegDeleteKeyValueA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "TolvaInstallRetry");
    EXPECT_FALSE(IsRunOnceRetryPending());
    const char other[] = "C:\\t\\kessa-setup.exe /retry";
    setRawValue(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "TolvaInstallRetry", REG_SZ,
                other, sizeof other);
    EXPECT_TRUE(IsRunOnceRetryPending());
    const char own[] = "C:\\t\\KessaRunOnce.exe";
    setRawValue(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "TolvaInstallRetry", REG_SZ,
                own, sizeof own);
    EXPECT_FALSE(IsRunOnceRetryPending());
}

}  // namespace
