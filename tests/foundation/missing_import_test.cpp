// A delay-imported library or function that the system lacks (Server Core,
// an older Windows) ends the run with exit code -1 and an ERROR line that
// names it, whichever thread made the call, instead of a crash without a word;
// a file held delete-on-close, as the installation lock is, goes with the
// process.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "common/child_process.h"
#include "common/files.h"
#include "common/program_folder.h"
#include "common/test_util.h"

namespace {

TEST(MissingImport, Call_EndsTheRunWithMinusOneAndNamesTheImport) {
    const struct {
        const char* call;
        const char* line;
    } cases[] = {
        {"library",
         "(DelayLoadFailureHook)]\r\n\tERROR: LoadLibrary(tds-absent-library.dll) failed with system error 126 ("},
        {"function",
         "(DelayLoadFailureHook)]\r\n\tERROR: GetProcAddress(msimg32.dll, TdsAbsentExport) failed with system "
         "error 127 ("},
        {"library-on-thread",
         "(DelayLoadFailureHook)]\r\n\tERROR: LoadLibrary(tds-absent-library.dll) failed with system error 126 ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const testutil::ScratchDir dir("import");
        const testutil::ProcessResult r =
            testutil::runProcess(testutil::quote(testutil::besideExe("missing_import_probe.exe")) + " " + c.call,
                                 60000, {{"TMP", dir.path()}, {"TEMP", dir.path()}});
        ASSERT_TRUE(r.started);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0xFFFFFFFFu);
        EXPECT_FALSE(testutil::fileExists(dir.file("held.flag")));
        const std::string log = testutil::fileExists(dir.file("tusched.log"))
                                    ? testutil::readFileText(dir.file("tusched.log"))
                                    : std::string();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        if (std::string(c.call) != "function")
            EXPECT_NE(log.find("TdsAbsentFunction cannot be called: the run ends with exit code -1\r\n"),
                      std::string::npos)
                << log;
        else
            EXPECT_NE(log.find("): the run ends with exit code -1\r\n"), std::string::npos) << log;
    }
}

}  // namespace
