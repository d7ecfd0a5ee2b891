// Package path, package writing (byte-exact, in chunks, the fatal box),
// the install-folder property and msiexec runs with a recording stand-in.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/child_process.h"
#include "common/files.h"
#include "common/log_capture.h"
#include "common/program_folder.h"
#include "common/scoped_environment.h"
#include "common/test_util.h"
#include "common/window_finder.h"
#include "foundation/held_file.h"
#include "foundation/shell_utils.h"
#include "launcher/msi_package.h"
#include "launcher/msi_package_internal.h"
#include "launcher/policy_registry.h"
#include "launcher/product_identity.h"
#include "support/file_prober_control.h"

namespace {

using testutil::besideExe;

// Builds the bytes the carrier's resources are expected to hold, so a dropped, repeated or shifted
// chunk shows up as a mismatch. For example, i = 1 gives (131 + 7) ^ 0 = 138. The i >> 8 term
// changes from one 256-byte block to the next, so blocks do not simply repeat.
std::vector<uint8_t> payload(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((i * 131 + 7) ^ (i >> 8));
    return bytes;
}

// Fixture shared by the extraction tests: it maps the carrier executable and gives each test its
// own scratch folder to write packages into.
class CarrierTest : public ::testing::Test {
protected:
    void SetUp() override {
        // LOAD_LIBRARY_AS_DATAFILE maps the file only so its resources can be looked up; none of
        // its code runs.
        carrier_ = LoadLibraryExA(besideExe("tds_resource_carrier.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(carrier_, nullptr);
    }
    void TearDown() override {
        // The write hook is cleared so that a hook installed by one test does not stay in effect
        // for later tests in the same process.
        msi_package_internal::setWriteHookForTesting(nullptr);
        FreeLibrary(carrier_);
    }
    // The test's folder, held as the launcher holds its package folder.
    PackageFolder folder() const { return OpenPackageFolder({dir_.path(), {}}, "CarrierTest"); }
    HMODULE carrier_ = nullptr;
    testutil::ScratchDir dir_{"pkg"};
};

// The chunks field is the expected sequence of sizes handed to each write; when it is empty, the
// chunk sizes are not compared.
struct ResourceCase {
    int id;
    size_t size;
    std::vector<DWORD> chunks;
};

class ExtractResourceTest : public CarrierTest, public ::testing::WithParamInterface<ResourceCase> {};

// The hook records each size it is offered and then writes normally, so the file contents and the
// chunking are checked in the same run. For example, 8193 bytes must arrive as 8192 and then 1.
TEST_P(ExtractResourceTest, WritesByteExactIn8KChunks) {
    std::vector<DWORD> chunks;
    msi_package_internal::setWriteHookForTesting([&](HANDLE f, const void* d, DWORD n, DWORD* w) {
        chunks.push_back(n);
        return WriteFile(f, d, n, w, nullptr);
    });
    const std::string path = dir_.file("out.msi");
    // The stale content is 24 bytes, so in the zero-size case a file that was not truncated would
    // still hold it and fail the comparison.
    testutil::writeFileBytes(path, "old content that must go");
    ASSERT_EQ(ExtractResourceToFile(carrier_, GetParam().id, "TOLVA_INSTALLER", folder(), "out.msi"), 1);
    EXPECT_EQ(testutil::readFileBytes(path), payload(GetParam().size));
    if (!GetParam().chunks.empty()) {
        EXPECT_EQ(chunks, GetParam().chunks);
    }
}

// The sizes are empty, exactly one chunk, one byte past a chunk, and a large resource.
INSTANTIATE_TEST_SUITE_P(Sizes, ExtractResourceTest,
                         ::testing::Values(ResourceCase{200, 0, {}}, ResourceCase{201, 8192, {8192}},
                                           ResourceCase{202, 8193, {8192, 1}},
                                           ResourceCase{203, 100000, {}}));

// The capped hook forces partial writes, so the function has to loop on the count WriteFile
// reports. The file matches the payload only if each retry resumes at the first byte not yet
// written.
TEST_F(CarrierTest, ExtractResourceToFile_ShortWritesContinueWhereTheyEnded) {
    // Each write takes at most 1000 bytes of the chunk offered.
    msi_package_internal::setWriteHookForTesting([](HANDLE f, const void* d, DWORD n, DWORD* w) {
        return WriteFile(f, d, n < 1000 ? n : 1000, w, nullptr);
    });
    const std::string path = dir_.file("short.msi");
    ASSERT_EQ(ExtractResourceToFile(carrier_, 203, "TOLVA_INSTALLER", folder(), "short.msi"), 1);
    EXPECT_EQ(testutil::readFileBytes(path), payload(100000));
}

// The first call uses an id that does not exist; the second uses an existing id under another
// resource type. Both answer 0.
TEST_F(CarrierTest, ExtractResourceToFile_MissingResourceAnswersZero) {
    const std::string path = dir_.file("none.msi");
    EXPECT_EQ(ExtractResourceToFile(carrier_, 103, "TOLVA_INSTALLER", folder(), "none.msi"), 0);
    EXPECT_EQ(ExtractResourceToFile(carrier_, 201, "OTHER_TYPE", folder(), "none.msi"), 0);
    // A missing resource must not leave even an empty file behind.
    EXPECT_FALSE(testutil::fileExists(path));
}

// The written package stays held until msiexec has ended: another program
// of the user reads it as msiexec does, but cannot change, rename or delete
// it.
TEST_F(CarrierTest, ExtractResourceToFile_HeldUntilReleased) {
    const std::string path = dir_.file("held.msi");
    testutil::writeFileBytes(path, "an older package");
    HeldFile held;
    // Passing a HeldFile asks for the handle to stay open after the write. An older file at the
    // path is replaced, not kept.
    ASSERT_EQ(ExtractResourceToFile(carrier_, 203, "TOLVA_INSTALLER", folder(), "held.msi", &held), 1);
    EXPECT_TRUE(held.isHeld());
    EXPECT_EQ(held.path(), path);
    EXPECT_EQ(tds_test::probeFile(path), tds_test::kHeld);
    EXPECT_EQ(testutil::readFileBytes(path), payload(100000));
    // Once the handle is released, other programs can change or delete the file again.
    held.release();
    EXPECT_EQ(tds_test::probeFile(path), tds_test::kNotHeld);
}

// What lies at the path after the write is compared with the resource
// through the held handle: a file changed in between is not handed on.
TEST_F(CarrierTest, TryExtractResourceToFile_AFileChangedAfterItsWriteIsNeitherHeldNorKept) {
    // Each chunk reaches the disk with the low bit of its middle byte flipped, while WriteFile
    // still reports full success. Only the read-back comparison can catch this.
    msi_package_internal::setWriteHookForTesting([](HANDLE f, const void* d, DWORD n, DWORD* w) {
        std::vector<char> changed(static_cast<const char*>(d), static_cast<const char*>(d) + n);
        // For a 1-byte chunk, n / 2 is 0, so the one byte written is the one flipped.
        changed[n / 2] ^= 0x01;
        return WriteFile(f, changed.data(), n, w, nullptr);
    });
    const std::string path = dir_.file("changed.msi");
    testutil::LogCapture log;
    HeldFile held;
    // The Try variant answers -1 here, distinct from 0 for a missing resource and 1 for success.
    // The changed file is deleted rather than held.
    EXPECT_EQ(TryExtractResourceToFile(carrier_, 202, "TOLVA_INSTALLER", folder(), "changed.msi", &held), -1);
    EXPECT_FALSE(held.isHeld());
    EXPECT_FALSE(testutil::fileExists(path));
    EXPECT_TRUE(log.contains(path + " changed after it was written")) << log.text();
    EXPECT_TRUE(log.contains("Installer : Wrapper.WriteFile (In small chunks) " + path + " failed with system error 1006"))
        << log.text();
}

// Static texts of a message box, joined.
BOOL CALLBACK collectText(HWND child, LPARAM param) {
    // The 32-character buffer easily holds "Static"; longer class names come back truncated and
    // simply fail to match.
    char cls[32] = {};
    GetClassNameA(child, cls, sizeof cls);
    if (lstrcmpiA(cls, "Static") == 0) {
        char text[1024] = {};
        GetWindowTextA(child, text, sizeof text);
        *reinterpret_cast<std::string*>(param) += text;
    }
    // Returning TRUE keeps the enumeration going, so every static control's text is appended in
    // order.
    return TRUE;
}

// Starts the driver, waits for its "Error" box, reads it, presses OK.
struct FatalRun {
    std::string boxText;
    DWORD exitCode = 0;
    // boxSeen stays false when the child cannot start or no filled box appears within 20 seconds.
    bool boxSeen = false;
};

FatalRun runFatal(const std::string& args) {
    FatalRun run;
    testutil::ChildProcess child;
    // If the child cannot start, the result is returned as it was made: no box seen and exit code
    // 0.
    if (!child.start(testutil::quote(besideExe("tds_extract_driver.exe")) + " " +
                     testutil::quote(besideExe("tds_resource_carrier.exe")) + " " + args))
        return run;
    run.boxSeen = testutil::waitFor([&] {
        for (HWND box : testutil::findWindows(testutil::dialogsOf(child.pid(), "Error"))) {
            // The box window exists before its text control is made and
            // filled: read it only once it is shown with its text.
            std::string text;
            EnumChildWindows(box, collectText, reinterpret_cast<LPARAM>(&text));
            if (text.empty())
                continue;
            run.boxText = text;
            // PostMessageA queues the OK press without waiting on the child's message loop, so the
            // test thread cannot block on a dialog that is closing.
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            return true;
        }
        return false;
    }, 20000);
    // If the child outlives the second 20-second wait, it is killed so the test cannot hang. The
    // exit code then comes from the forced termination.
    if (!child.wait(20000))
        child.terminate();
    run.exitCode = child.exitCode();
    return run;
}

// The target's folder does not exist. rfind(prefix, 0) == 0 checks that the box text starts with
// the prefix, and the process exit code repeats the error number shown in the box.
TEST(ExtractResourceToFile_Fatal, CreateFailureShowsBoxAndExitsWithError) {
    const FatalRun run = runFatal("201 C:\\tds-no-such-dir\\sub\\x.msi");
    ASSERT_TRUE(run.boxSeen);
    EXPECT_EQ(run.boxText.rfind("Installer : Wrapper.CreateFile  failed with error 3: ", 0), 0u) << run.boxText;
    EXPECT_EQ(run.exitCode, 3u);
}

TEST(ExtractResourceToFile_Fatal, WriteFailureShowsBoxAndExitsWithError) {
    testutil::ScratchDir dir("fatal");
    const FatalRun run = runFatal("201 " + testutil::quote(dir.file("x.msi")) + " writefail");
    ASSERT_TRUE(run.boxSeen);
    EXPECT_EQ(run.boxText.rfind("Installer : Wrapper.WriteFile (In small chunks)  failed with error 112: ", 0), 0u)
        << run.boxText;
    EXPECT_EQ(run.exitCode, 112u);
    // After a failed write, no partly written package may remain at the target path.
    EXPECT_FALSE(testutil::fileExists(dir.file("x.msi"))) << "a cut package stayed behind";
}

TEST(ExtractResourceToFile_Fatal, FileChangedAfterItsWriteShowsBoxAndExitsWithError) {
    testutil::ScratchDir dir("fatal");
    const FatalRun run = runFatal("201 " + testutil::quote(dir.file("x.msi")) + " tamper");
    ASSERT_TRUE(run.boxSeen);
    EXPECT_EQ(run.boxText.rfind("Installer : Wrapper.WriteFile (In small chunks)  failed with error 1006: ", 0), 0u)
        << run.boxText;
    EXPECT_EQ(run.exitCode, 1006u);
    // The driver's exit code carries the same error number that the in-process changed-file test
    // finds in the log.
    EXPECT_FALSE(testutil::fileExists(dir.file("x.msi"))) << "a changed package stayed behind";
}

// A null folder means nothing is appended and the line stays as it was.
struct DirCase {
    const char* commandLine;
    const char* folder;
    const char* result;
};

class AppendInstallDirTest : public ::testing::TestWithParam<DirCase> {};

TEST_P(AppendInstallDirTest, QuotesOnce) {
    char line[2048];
    // The function edits the line in place, so each case's text is copied into a writable
    // 2048-byte buffer first.
    lstrcpynA(line, GetParam().commandLine, sizeof line);
    AppendInstallDirProperty(line, sizeof line, GetParam().folder);
    EXPECT_STREQ(line, GetParam().result);
}

// Worked case: with line "x" and folder "C:\My Tolva" in quotes, the folder is kept as it is,
// giving x INSTALLDIR="C:\My Tolva" followed by a space. A folder with only a leading quote, or
// with quotes that do not enclose all of it, is wrapped in a further pair.
INSTANTIATE_TEST_SUITE_P(
    Folders, AppendInstallDirTest,
    ::testing::Values(DirCase{"x /qn", "C:\\Tolva", "x /qn INSTALLDIR=\"C:\\Tolva\" "},
                      DirCase{"x", "\"C:\\My Tolva\"", "x INSTALLDIR=\"C:\\My Tolva\" "},
                      DirCase{"x", "\"C:\\My Tolva", "x INSTALLDIR=\"\"C:\\My Tolva\" "},
                      DirCase{"x", "\"C:\\a\" b", "x INSTALLDIR=\"\"C:\\a\" b\" "},
                      // A lone quote is not a quoted folder.
                      DirCase{"x", "\"", "x INSTALLDIR=\"\"\" "}, DirCase{"x", nullptr, "x"}));

TEST(AppendInstallDirProperty_Capacity, RefusesWhatDoesNotFitWithoutCutting) {
    char line[40 + 8];
    // The bytes past the declared capacity are filled with 'G' so that any write beyond it can be
    // seen.
    memset(line, 'G', sizeof line);
    lstrcpyA(line, "abc");
    // " INSTALLDIR=\"C:\Program Files\Tolva\" " is 37 characters: 40 holds 39.
    EXPECT_FALSE(AppendInstallDirProperty(line, 40, "C:\\Program Files\\Tolva"));
    EXPECT_STREQ(line, "abc");
    // Even the refused call wrote nothing into bytes 40 to 47.
    EXPECT_EQ(std::string(line + 40, 8), std::string(8, 'G'));
    EXPECT_TRUE(AppendInstallDirProperty(line, 41, "C:\\Program Files\\Tolva"));
    EXPECT_STREQ(line, "abc INSTALLDIR=\"C:\\Program Files\\Tolva\" ");
    // A null folder succeeds on an already full buffer, because nothing is appended.
    EXPECT_TRUE(AppendInstallDirProperty(line, 41, nullptr));
}

class InstallerLocationTest : public ::testing::Test {
protected:
    testutil::ScopedRegBackup installer_{HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer"};
    // The size counts the terminating NUL, as REG_SZ data carries it.
    void setLocation(const std::string& value) {
        testutil::setRawValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer",
                              "InstallerLocation", REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
    }
};

TEST_F(InstallerLocationTest, GetMsiexecPath_AppendsWithinCapacity) {
    setLocation("C:\\tds\\installer");
    char buffer[64] = {};
    ASSERT_EQ(GetMsiexecPath(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "C:\\tds\\installer\\msiexec.exe");
    // 16 characters of location, 12 appended, one NUL: 29 fit, 28 do not.
    char exact[29];
    EXPECT_EQ(GetMsiexecPath(exact, sizeof exact), 1);
    EXPECT_STREQ(exact, "C:\\tds\\installer\\msiexec.exe");
    char small[28];
    // On failure, the output is emptied rather than left holding a cut path.
    EXPECT_EQ(GetMsiexecPath(small, sizeof small), 0);
    EXPECT_STREQ(small, "");
}

TEST_F(InstallerLocationTest, GetMsiexecPath_MissingValueAnswersZero) {
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer",
                       "InstallerLocation");
    // The buffer is pre-filled, but only the answer of 0 is checked.
    char buffer[64] = "x";
    EXPECT_EQ(GetMsiexecPath(buffer, sizeof buffer), 0);
}

// For each bitness, the path and the folder the call creates are checked; only 64-bit adds the
// _x64 suffix. Only the leaf folder is removed afterwards, so the parent levels stay.
TEST(GetMsiFilePath, FolderPerKindVersionAndBitness) {
    char base[MAX_PATH] = {};
    ASSERT_TRUE(GetAppDataLowDir(base));
    const std::string version = GetCurrentRuntimeVersion();
    for (bool is64 : {true, false}) {
        char path[MAX_PATH] = {};
        ASSERT_TRUE(GetMsiFilePath(path, is64));
        const std::string folder = std::string(base) + "\\Brask\\Tolva\\kessa" + version + (is64 ? "_x64" : "");
        EXPECT_EQ(std::string(path), folder + "\\kessa" + version + ".msi");
        EXPECT_TRUE(testutil::fileExists(folder));
        RemoveDirectoryA(folder.c_str());
    }
    // The product kind is restored before the assertion, so a failure cannot leave later tests
    // using the other kind.
    SetProductKind("vindel");
    char path[MAX_PATH] = {};
    ASSERT_TRUE(GetMsiFilePath(path, false));
    SetProductKind("kessa");
    EXPECT_EQ(std::string(path), std::string(base) + "\\Brask\\Tolva\\vindel" + version + "\\vindel" + version + ".msi");
    RemoveDirectoryA((std::string(base) + "\\Brask\\Tolva\\vindel" + version).c_str());
}

// Without a place for the package the caller ends the run; the log must
// say why, as the run itself ends without a box.
TEST(GetMsiFilePath, NoPathLoggedWithItsReason) {
    testutil::ScratchDir deep("deep");
    // A folder that fits MAX_PATH, but not with the package path below it.
    const std::string longFolder = deep.path() + "\\" + std::string(220 - deep.path().size(), 'd');
    const struct { const char* name; bool found; std::string folder; const char* logged; } cases[] = {
        {"no data folder", false, "", "the user data folder for the package was not found"},
        {"too long", true, longFolder, "does not fit 260 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The hook replaces the user data folder lookup; a found value of false makes it look as
        // if there is no such folder.
        msi_package_internal::setUserDataFolderForTesting([&c](char* buffer) {
            lstrcpynA(buffer, c.folder.c_str(), MAX_PATH);
            return c.found;
        });
        testutil::LogCapture log;
        // The "stale" prefill shows that the output is cleared on failure.
        char path[MAX_PATH] = "stale";
        EXPECT_FALSE(GetMsiFilePath(path, true));
        msi_package_internal::setUserDataFolderForTesting(nullptr);
        EXPECT_STREQ(path, "");
        EXPECT_TRUE(log.contains("ERROR: GetMsiFilePath: ")) << log.text();
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
    }
    // The levels made on the way go again.
    const std::string made = longFolder + "\\Brask\\Tolva\\kessa" + GetCurrentRuntimeVersion() + "_x64";
    // Folders are removed deepest first, because RemoveDirectoryA fails on a folder that is not
    // empty.
    for (const std::string& folder : {made, longFolder + "\\Brask\\Tolva", longFolder + "\\Brask", longFolder})
        RemoveDirectoryA(folder.c_str());
}

// The fixture starts with an empty policy key. Its environment tells the recording helper where to
// log its command line; the exit code variable starts unset and each test sets it.
class RunMsiInstallTest : public ::testing::Test {
protected:
    void SetUp() override { policy_.clear(); }
    testutil::ScopedRegBackup policy_{HKEY_LOCAL_MACHINE, "SOFTWARE\\TolvaSoft\\Tolva Update\\Policy"};
    testutil::ScopedRegBackup vendor_{HKEY_LOCAL_MACHINE, "SOFTWARE\\TolvaSoft"};
    testutil::ScratchDir dir_{"run"};
    std::string log_ = dir_.file("msiexec.log");
    testutil::ScopedEnvironment logVar_{"TDS_CMDLOG_FILE", log_};
    testutil::ScopedEnvironment exitVar_{"TDS_CMDLOG_EXIT"};
};

TEST_F(RunMsiInstallTest, RunsTheCommandLineWholeAndAnswersTheExitCode) {
    ASSERT_TRUE(SetPolicyValue(nullptr, "PostStatusUrl", "https://status.tolva.example/p"));
    ASSERT_TRUE(SetPolicyValue(nullptr, "Country", "SE"));
    const std::string msiexec = besideExe("tds_cmdlog_helper.exe");
    // The doubled spaces are deliberate: the recorded line must match character for character,
    // which shows the line is passed on without being rebuilt.
    const std::string line = "\"" + msiexec + "\" /i \"C:\\p\\kessa.msi\" /qn  /qn  SKIPLICENSE=1";
    // 0xC0000005 checks that an exit code with the high bit set still comes back unchanged once
    // cast to DWORD.
    for (DWORD code : {0u, 1603u, 3010u, 0xC0000005u}) {
        exitVar_.set(std::to_string(code));
        EXPECT_EQ(static_cast<DWORD>(RunMsiInstall(msiexec.c_str(), line.c_str())), code);
    }
    // Only the first recorded line and its newline are compared.
    EXPECT_EQ(testutil::readFileText(log_).substr(0, line.size() + 1), line + "\n");
    char buffer[64];
    DWORD size = sizeof buffer;
    // After a run, the PostStatusUrl policy value is gone, while Country is still there.
    EXPECT_FALSE(GetPolicyValue(nullptr, "PostStatusUrl", buffer, &size));
    size = sizeof buffer;
    ASSERT_TRUE(GetPolicyValue(nullptr, "Country", buffer, &size));
    EXPECT_STREQ(buffer, "SE");
}

TEST_F(RunMsiInstallTest, MissingProgramAnswersStartErrorEmptyAnswers1627) {
    // A program that does not exist answers 2. A blank program path answers 1627.
    EXPECT_EQ(RunMsiInstall(besideExe("no-msiexec.exe").c_str(), "/i x.msi"), 2);
    EXPECT_EQ(RunMsiInstall("  ", "/i x.msi"), 1627);
}

}  // namespace
