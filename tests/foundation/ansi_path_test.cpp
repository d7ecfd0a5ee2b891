// Paths from the system in the ANSI code page (1252 in the test prefix):
// exact where they can be, by their short names where a user's folder is
// named outside the code page, and refused where there is no short name.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "common/non_ansi_folder.h"
#include "common/short_names.h"
#include "common/scoped_environment.h"
#include "common/text_conversion.h"
#include "foundation/ansi_path.h"
#include "foundation/ansi_path_internal.h"
#include "foundation/logger_internal.h"
#include "foundation/sys_info.h"

namespace {

using testutil::NonAnsiFolder;

bool isFolder(const std::string& ansiPath) {
    const DWORD attributes = GetFileAttributesA(ansiPath.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80 || c == '?')
            return false;
    return true;
}

DWORD WINAPI noShortName(LPCWSTR, LPWSTR, DWORD) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

class ShortNameSeam {
public:
    explicit ShortNameSeam(ansi_path_internal::ShortPathNameFn fn) {
        ansi_path_internal::setShortPathNameForTesting(fn);
    }
    ~ShortNameSeam() { ansi_path_internal::setShortPathNameForTesting(nullptr); }
};

TEST(SystemPathToAnsi, ExactPathStaysAsItIs) {
    std::string out;
    ASSERT_TRUE(SystemPathToAnsi(L"C:\\no-such-folder\\Zo\x00EB", out));
    EXPECT_EQ(out, "C:\\no-such-folder\\Zo\xEB");
}

TEST(SystemPathToAnsi, FolderOutsideCodePage_IsTakenByItsShortName) {
    NonAnsiFolder user;
    const std::wstring temp = user.folder(L"Temp");
    std::string out;
    ASSERT_TRUE(SystemPathToAnsi(temp, out));
    EXPECT_EQ(testutil::fromAnsi(out), testutil::shortPathOf(temp));
    EXPECT_TRUE(isAscii(out)) << out;
    ASSERT_TRUE(isFolder(out)) << out;
    // The same folder: a file made through the ANSI path is there by the
    // long name.
    ASSERT_TRUE(testutil::writeFileBytes(out + "\\probe.txt", "x"));
    EXPECT_NE(GetFileAttributesW((temp + L"\\probe.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(SystemPathToAnsi, MissingPath_ShortNameOfExistingFolderAndTheRestAsWritten) {
    NonAnsiFolder user;
    std::string out;
    ASSERT_TRUE(SystemPathToAnsi(user.path() + L"\\New\\Deeper\\", out));
    EXPECT_EQ(testutil::fromAnsi(out), testutil::shortPathOf(user.path()) + L"\\New\\Deeper\\");
    EXPECT_TRUE(isAscii(out)) << out;

    // What does not exist yet has no short name either.
    out = "untouched";
    EXPECT_FALSE(SystemPathToAnsi(user.path() + L"\\\x017B\x00F3\x0142w", out));
    EXPECT_EQ(out, "untouched");
}

TEST(SystemPathToAnsi, VolumeWithoutShortNames_HasNoAnsiPath) {
    NonAnsiFolder user;
    const std::wstring temp = user.folder(L"Temp");
    for (auto fn : {testutil::longNameAsShortName, noShortName}) {
        ShortNameSeam seam(fn);
        std::string out = "untouched";
        EXPECT_FALSE(SystemPathToAnsi(temp, out));
        EXPECT_FALSE(SystemPathToAnsi(temp + L"\\Missing", out));
        EXPECT_EQ(out, "untouched");
        // Exact paths never need a short name.
        EXPECT_TRUE(SystemPathToAnsi(L"C:\\windows", out));
    }
}

// The temporary folder the system names for a user called Łukasz, as the
// logger and every temporary file take it.
class TempFolderOutsideCodePage : public ::testing::Test {
protected:
    NonAnsiFolder user_;
    const std::wstring temp_ = user_.folder(L"Temp");
    testutil::ScopedEnvironment tmp_{L"TMP", temp_};
    testutil::ScopedEnvironment tempVar_{L"TEMP", temp_};
};

TEST_F(TempFolderOutsideCodePage, TempDirAndLogPath_AreTheShortPath) {
    ASSERT_EQ(SysInfo::getTempDirW(), temp_);
    const std::string folder = SysInfo::getTempDir();
    EXPECT_EQ(testutil::fromAnsi(folder), testutil::shortPathOf(temp_));
    EXPECT_TRUE(isFolder(folder)) << folder;
    EXPECT_EQ(logger_internal::defaultLogPath("tusched.log"), folder + "\\tusched.log");
}

TEST_F(TempFolderOutsideCodePage, WithoutShortNames_NoTempDirAndLoggingOff) {
    ShortNameSeam seam(testutil::longNameAsShortName);
    EXPECT_EQ(SysInfo::getTempDir(), "");
    // Not the bare file name, which would land in the current folder.
    EXPECT_EQ(logger_internal::defaultLogPath("tusched.log"), "");
}

}  // namespace
