// A page's links, from the click to the shell that opens them as the desktop
// user: the stand-in control runs the page's script, the dialog opens the
// address in the default browser (this program, for the test's ".html"
// association) through the shortcut, and a stand-in shell reads the shortcut
// and logs what it holds. That shell stays, as an explorer.exe may outlive
// the launch's wait, so the launch waits for it until the test ends it.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "common/child_process.h"
#include "common/files.h"
#include "common/program_folder.h"
#include "common/scoped_environment.h"
#include "common/session_shell.h"
#include "common/test_util.h"
#include "foundation/desktop_user_launch_internal.h"
#include "htmlui/browser_control.h"
#include "htmlui/dialog.h"
#include "htmlui/engine_test_support.h"
#include "htmlui/standin_environment.h"

namespace {

using enginetest::controlWindowOf;
using enginetest::onUIThread;

const char kShell[] = "tds_link_shell_helper.exe";
const char kFirst[] = "https://www.tolva.example/one/";
const char kSecond[] = "https://www.tolva.example/two/";

// Whether the window's thread answers a message: one that waits for the
// shell without dispatching answers only once the shell has ended, which
// only the test makes it do.
bool answers(HWND hwnd) {
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_NORMAL, testutil::kDeadlineMs, &answer) != 0;
}

// A click on a page element on a thread of its own, as a user's click
// comes while the test looks on.
class Click {
public:
    Click(HWND page, const wchar_t* id) : thread_([this, page, id] {
        hr_ = StandinClickElement(page, id);
        done_ = true;
    }) {}
    ~Click() { join(); }
    bool done() const { return done_; }
    // The click's answer, once it has returned.
    HRESULT join() {
        if (thread_.joinable())
            thread_.join();
        return hr_;
    }

private:
    std::atomic<bool> done_{false};
    HRESULT hr_ = E_FAIL;
    std::thread thread_;
};

// The default browser is this program; the shell is the stand-in, the
// shortcut folder one of the test's own.
class PageLinks : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string cls = "TdsTestHtml";
        testutil::setRawValue(HKEY_LOCAL_MACHINE, kHtmlKey, "", REG_SZ, cls.c_str(),
                              static_cast<DWORD>(cls.size() + 1));
        const std::string command = "\"" + testutil::selfPath() + "\" \"%1\"";
        testutil::setRawValue(HKEY_LOCAL_MACHINE, std::string(kClassKey) + "\\shell\\open\\command", "", REG_SZ,
                              command.c_str(), static_cast<DWORD>(command.size() + 1));
        CreateDirectoryA(dataDir_.c_str(), nullptr);
        desktop_user_launch_internal::DesktopUserHooks hooks = testutil::withSessionShell();
        const std::string data = dataDir_;
        hooks.shellProgram = [] { return testutil::besideExe(kShell); };
        hooks.commonAppDataDir = [data] { return data; };
        // Only the test ends a shell; one slow to start must not be taken
        // for one that stays.
        hooks.shellWaitMs = 120000;
        hooks.shellOpenGraceMs = 300;
        desktop_user_launch_internal::setDesktopUserHooksForTesting(hooks);
    }
    void TearDown() override {
        endShells();
        // Queued behind every launch, so none is left when the hooks go.
        desktop_user_launch_internal::removePendingDesktopUserShortcut();
        desktop_user_launch_internal::setDesktopUserHooksForTesting({});
    }
    static void endShells() { testutil::endProcessesNamed(kShell, GetCurrentProcessId()); }
    std::string shellLog() const {
        return testutil::fileExists(shellLog_) ? testutil::readFileText(shellLog_) : std::string();
    }
    // What the stand-in shell logs for the shortcut to the browser with an
    // address: its own command line, then the target and the arguments.
    std::string entry(const char* address) const {
        return "\"" + testutil::besideExe(kShell) + "\" \"" + dataDir_ + "\\Quorvane\\tmpinstall\\tolvatmp.lnk\"\n" +
               testutil::selfPath() + "\n" + address + "\n";
    }
    ::testing::AssertionResult shellLogBecomes(const std::string& expected) const {
        if (testutil::waitFor([&] { return shellLog() == expected; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the shells logged \"" << shellLog() << "\", not \"" << expected
                                             << "\"";
    }

    static constexpr const char* kHtmlKey = "Software\\Classes\\.html";
    static constexpr const char* kClassKey = "Software\\Classes\\TdsTestHtml";
    testutil::ScopedRegBackup html_{HKEY_LOCAL_MACHINE, kHtmlKey};
    testutil::ScopedRegBackup class_{HKEY_LOCAL_MACHINE, kClassKey};
    testutil::ScratchDir dir_{"links"};
    std::string dataDir_ = dir_.file("All Users Data");
    std::string shellLog_ = dir_.file("shell.log");
    testutil::ScopedEnvironment log_{"TDS_CMDLOG_FILE", shellLog_};
    // The shells count their starts here.
    std::string startsFile_ = dir_.file("starts.log");
    testutil::ScopedEnvironment starts_{"TDS_LINK_SHELL_STARTS", startsFile_};
    size_t shellsStarted() const { return testutil::readFileLines(startsFile_).size(); }
    testutil::ScopedEnvironment stay_{"TDS_LINK_SHELL_STAY", "1"};
};

// The page keeps answering while the shell opens a link, and a second link
// clicked meanwhile opens its own address after the first.
TEST_F(PageLinks, ClickedLink_PageAnswersWhileTheShellOpensItAndASecondLinkFollows) {
    ui::Dialog dialog("LINKS.HTML", ui::getUiContext());
    dialog.show();
    const HWND window = dialog.getWindow().getHandle();
    const HWND page = controlWindowOf(dialog.getWindow());
    ASSERT_NE(page, nullptr);
    bool pageAnswered = false, windowAnswered = false, secondClickReturned = false;
    size_t startedWhileFirstRuns = 0;
    {
        Click first(page, L"linkOne");
        // The first shell has read its shortcut and stays.
        EXPECT_TRUE(shellLogBecomes(entry(kFirst)));
        windowAnswered = answers(window);
        pageAnswered = answers(page);
        {
            Click second(page, L"linkTwo");
            // Once the click has returned, its launch is queued behind the
            // first, which waits for its shell: that shell is still the only
            // one started. A launch run in the click itself would start its
            // shell before the click returned.
            secondClickReturned = testutil::waitFor([&] { return second.done(); });
            startedWhileFirstRuns = shellsStarted();
            endShells();
            EXPECT_TRUE(shellLogBecomes(entry(kFirst) + entry(kSecond)));
            endShells();
            EXPECT_EQ(second.join(), S_OK);
        }
        EXPECT_EQ(first.join(), S_OK);
    }
    EXPECT_TRUE(windowAnswered) << "the page's window did not answer while the shell ran";
    EXPECT_TRUE(pageAnswered) << "the page did not answer while the shell ran";
    EXPECT_TRUE(secondClickReturned) << "a second click waited for the first link's shell";
    EXPECT_EQ(startedWhileFirstRuns, 1u) << "the second launch began while the first shell ran";
    EXPECT_EQ(shellsStarted(), 2u);
    // The page still serves its script.
    EXPECT_EQ(dialog.getWindow().execJScript("1+2").lVal, 3);
}

}  // namespace
