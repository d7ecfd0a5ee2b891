// Libraries planted beside the launchers. A launcher runs elevated from a
// folder its user can write to (Downloads); a library put there under the
// name of a system library it uses must never load into it. Each case runs
// a copy of a launcher silently in a folder of its own, once alone and once
// with the planted libraries of tests/support (each leaves a marker when it
// is loaded): none may load, and the run must end and call msiexec exactly
// as the one without them. A "<program>.local" beside a copy, through which
// Windows' loader would take libraries from that folder first, stops the
// run at its start.
//
// Wine takes its own builtin libraries before any file on the search path,
// and knows no KnownDLLs list: WINEDLLOVERRIDES "<names>=n,b" (set for this
// test by CTest, in the host environment where Wine reads it) makes its
// loader look for these names on the search path first, which starts in the
// program's folder, as Windows does for a library that is not a KnownDLL.
// Libraries that are KnownDLLs on Windows are not planted: Wine would take
// them (or their imports, such as user32's version.dll) from beside the
// program, where Windows never does.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/dialog_closer.h"
#include "common/files.h"
#include "common/program_folder.h"
#include "common/test_util.h"
#include "launcher_run.h"
#include "support/fake_msiexec_control.h"

namespace {

std::string plantedFolder() { return testutil::besideExe("planted-libraries"); }

// The file names of the planted libraries ("wininet.dll", ...).
std::vector<std::string> plantedLibraries() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((plantedFolder() + "\\*.dll").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

// The markers the planted libraries left, as "<library>.loaded: <its text>".
std::vector<std::string> markersIn(const testutil::ScratchDir& folder) {
    std::vector<std::string> markers;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(folder.file("*.loaded").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return markers;
    do {
        markers.push_back(std::string(found.cFileName) + ": " + testutil::readFileText(folder.file(found.cFileName)));
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return markers;
}

// A copy of program in a folder of its own, with the planted libraries
// beside it or not.
class ProgramCopy {
public:
    ProgramCopy(const std::string& program, const std::vector<std::string>& planted) {
        ok_ = CopyFileA(testutil::besideExe(program).c_str(), path(program).c_str(), FALSE) != FALSE;
        for (const std::string& library : planted)
            ok_ = ok_ && CopyFileA((plantedFolder() + "\\" + library).c_str(), folder_.file(library).c_str(), FALSE);
    }
    std::string path(const std::string& program) const { return folder_.file(program); }
    bool ok() const { return ok_; }

private:
    testutil::ScratchDir folder_{"copy"};
    bool ok_ = false;
};

// What a silent run shows to the outside: its exit code and its msiexec
// command lines.
struct RunOutcome {
    int exitCode = 0;
    std::vector<std::string> msiexecLines;
    std::string log;
};

class PlantedLibraries : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::clearVendorState();
        libraries_ = plantedLibraries();
        ASSERT_FALSE(libraries_.empty()) << plantedFolder();
    }
    void TearDown() override { e2e::clearVendorState(); }

    // Runs a copy of program silently (with the planted libraries beside it
    // or not) under the native-first overrides.
    RunOutcome silentRun(const std::string& program, bool planted) {
        RunOutcome outcome;
        const ProgramCopy copy(program, planted ? libraries_ : std::vector<std::string>());
        EXPECT_TRUE(copy.ok()) << program;
        tds_test::FakeMsiexec fake("exit 0\n");
        testutil::ScratchDir temp("run");
        const testutil::ProcessResult result = testutil::runProcess(
            testutil::quote(copy.path(program)) + " /s", 300000,
            {{"TMP", temp.path()}, {"TEMP", temp.path()}, {"TDS_PLANTED_LIBRARY_MARKERS", markers_.path()}});
        EXPECT_TRUE(result.started && !result.timedOut) << program;
        outcome.exitCode = static_cast<int>(result.exitCode);
        outcome.msiexecLines = fake.commandLines();
        outcome.log = testutil::readFileText(temp.file("tusched.log"));
        e2e::clearVendorState();
        return outcome;
    }

    void expectPlantedLibrariesIgnored(const std::string& program) {
        const RunOutcome alone = silentRun(program, false);
        const RunOutcome planted = silentRun(program, true);
        EXPECT_EQ(markersIn(markers_), std::vector<std::string>()) << program;
        EXPECT_EQ(planted.exitCode, alone.exitCode) << program << "\n" << planted.log;
        EXPECT_EQ(planted.msiexecLines, alone.msiexecLines) << program;
        EXPECT_EQ(alone.exitCode, 0) << program << "\n" << alone.log;
        EXPECT_FALSE(alone.msiexecLines.empty()) << program;
    }

    tds_test::InstallerLocationOverride location_{tds_test::FakeMsiexec::folder()};
    testutil::ScratchDir markers_{"markers"};
    std::vector<std::string> libraries_;
};

// The fixture itself: a program that looks for these names on the standard
// search path finds the planted copies beside it, and each leaves its marker.
// Without this, a launcher that left no marker would show nothing.
TEST_F(PlantedLibraries, Probe_LoadsEveryPlantedLibraryFromBesideIt) {
    const ProgramCopy copy("planted_library_probe.exe", libraries_);
    ASSERT_TRUE(copy.ok());
    std::string arguments;
    for (const std::string& library : libraries_)
        arguments += " " + library;
    const testutil::ProcessResult result = testutil::runProcess(
        testutil::quote(copy.path("planted_library_probe.exe")) + arguments, 60000,
        {{"TDS_PLANTED_LIBRARY_MARKERS", markers_.path()}});
    ASSERT_TRUE(result.started && !result.timedOut);
    EXPECT_EQ(result.exitCode, 0u);
    for (const std::string& library : libraries_) {
        const std::string marker = testutil::readFileText(markers_.file(library + ".loaded"));
        EXPECT_NE(marker.find(copy.path("planted_library_probe.exe")), std::string::npos) << library << ": " << marker;
    }
}

// "<program>.local" beside a copy of each launcher, as a folder (where
// side-by-side assemblies such as common controls would be looked for) and
// as the empty file of the older form. Wine's loader ignores both, so what
// this shows is the launcher's own stop: an interactive run ends with -1 and
// the ERROR line that names it, shows no window and starts no msiexec. The
// same copy without it runs as usual.
TEST_F(PlantedLibraries, LocalRedirection_StopsEachLauncherAtItsStart) {
    const struct {
        const char* program;
        bool asFolder;
    } cases[] = {
        {"kessa-setup.exe", true},
        {"kessa-setup.exe", false},
        {"vindel-setup.exe", true},
        {"vindel-setup.exe", false},
    };
    for (const auto& c : cases) {
        const std::string label = std::string(c.program) + (c.asFolder ? " folder" : " file");
        const ProgramCopy copy(c.program, {});
        ASSERT_TRUE(copy.ok()) << label;
        const std::string local = copy.path(c.program) + ".local";
        if (c.asFolder) {
            ASSERT_TRUE(CreateDirectoryA(local.c_str(), nullptr)) << label;
        } else {
            ASSERT_TRUE(testutil::writeFileBytes(local, "")) << label;
        }
        tds_test::FakeMsiexec fake("exit 0\n");
        testutil::ScratchDir temp("run");
        testutil::ChildProcess launcher;
        ASSERT_TRUE(launcher.start(testutil::quote(copy.path(c.program)), {{"TMP", temp.path()}, {"TEMP", temp.path()}}))
            << label;
        std::string windows;
        {
            // Every window it shows is noted; the first one is a failure
            // already, and ends the run rather than waiting for its end.
            testutil::DialogCloser::Options everyWindow;
            everyWindow.button = IDCANCEL;
            everyWindow.everyWindow = true;
            everyWindow.periodMs = 100;
            testutil::DialogCloser watcher(launcher.pid(), everyWindow);
            const DWORD start = GetTickCount();
            while (!launcher.wait(100) && watcher.closed() == 0 && GetTickCount() - start < 120000) {
            }
            windows = watcher.stop();
            if (launcher.running())
                launcher.terminate();
        }
        const std::string log = testutil::readFileText(temp.file("tusched.log"));
        EXPECT_EQ(static_cast<int>(launcher.exitCode()), -1) << label << "\n" << log;
        EXPECT_EQ(windows, "") << label;
        EXPECT_EQ(fake.commandLines(), std::vector<std::string>()) << label;
        // Its line is the run's last: nothing after the check ran.
        const size_t line = log.find("\n\tERROR: " + local + " is beside the program");
        EXPECT_NE(line, std::string::npos) << label << "\n" << log;
        EXPECT_EQ(log.rfind("\n\t"), line) << label;
        e2e::clearVendorState();

        if (c.asFolder) {
            ASSERT_TRUE(RemoveDirectoryA(local.c_str())) << label;
        } else {
            ASSERT_TRUE(DeleteFileA(local.c_str())) << label;
        }
        testutil::ScratchDir usualTemp("run");
        const testutil::ProcessResult usual =
            testutil::runProcess(testutil::quote(copy.path(c.program)) + " /s", 300000,
                                 {{"TMP", usualTemp.path()}, {"TEMP", usualTemp.path()}});
        const std::string usualLog = testutil::readFileText(usualTemp.file("tusched.log"));
        EXPECT_TRUE(usual.started && !usual.timedOut) << label;
        EXPECT_EQ(static_cast<int>(usual.exitCode), 0) << label << "\n" << usualLog;
        EXPECT_FALSE(fake.commandLines().empty()) << label;
        EXPECT_EQ(usualLog.find(".local"), std::string::npos) << label << "\n" << usualLog;
        e2e::clearVendorState();
    }
}

TEST_F(PlantedLibraries, KessaSetup_SilentRunLoadsNone) { expectPlantedLibrariesIgnored("kessa-setup.exe"); }

TEST_F(PlantedLibraries, VindelSetup_SilentRunLoadsNone) { expectPlantedLibrariesIgnored("vindel-setup.exe"); }

}  // namespace
