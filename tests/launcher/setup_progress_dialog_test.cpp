// The progress window under Xvfb, driven by its real writers: the scriptable
// msiexec sets the start event and writes the shared operation record while
// this thread waits for it and pumps the window's messages, as the main flow
// does. The record and the event have fixed names (RESOURCE_LOCK
// operation-record).
#include "launcher/ui/setup_progress_dialog.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/test_util.h"
#include "common/text_conversion.h"
#include "foundation/executor.h"
#include "launcher/ui_test_driver.h"
#include "support/fake_msiexec_control.h"

namespace {

constexpr char kTitle[] = "Tolva Setup - Progress";

// Dispatches this thread's messages until pred holds or timeoutMs passed.
template <class Pred>
[[nodiscard]] bool pumpUntil(Pred pred, DWORD timeoutMs) {
    return testutil::waitFor([&] {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return pred();
    }, timeoutMs);
}

// Ends the test program when a call has not returned by the deadline: a
// call that waits for ever would otherwise hang the run until CTest's own
// time-out, without a word about what hung.
class Watchdog {
public:
    explicit Watchdog(const char* what)
        : what_(what), returned_(CreateEventA(nullptr, TRUE, FALSE, nullptr)), thread_([this] {
              if (WaitForSingleObject(returned_, testutil::kDeadlineMs) != WAIT_OBJECT_0) {
                  std::fprintf(stderr, "%s did not return\n", what_);
                  std::fflush(stderr);
                  TerminateProcess(GetCurrentProcess(), 3);
              }
          }) {}
    ~Watchdog() {
        SetEvent(returned_);
        thread_.join();
        CloseHandle(returned_);
    }

private:
    const char* what_;
    HANDLE returned_;
    std::thread thread_;
};

// Runs the scripted msiexec as the main flow's install does: the executor's
// wait that dispatches the calling thread's messages (RunMsiInstall without
// its registry clean-up).
DWORD runFakeInstall() {
    const std::string path = testutil::toUtf8(tds_test::FakeMsiexec::exePath());
    return Executor::ExecProcessWithAtlMessageLoop(path, testutil::quote(path) + " /i sample.msi /qn", 0, nullptr);
}

// Samples the bar from another thread while the test thread pumps.
class BarWatcher {
public:
    explicit BarWatcher(HWND dialog) : dialog_(dialog), thread_(&BarWatcher::watch, this) {}
    ~BarWatcher() {
        stop_ = true;
        thread_.join();
    }
    std::vector<int> positions() {
        std::lock_guard<std::mutex> guard(mutex_);
        return positions_;
    }
    bool everVisible() const { return visible_.load(); }
    bool screenshotTaken() const { return screenshot_.load(); }

private:
    void watch() {
        while (!stop_.load()) {
            if (IsWindowVisible(dialog_)) {
                visible_ = true;
                DWORD_PTR pos = 0;
                if (SendMessageTimeoutA(GetDlgItem(dialog_, CSetupProgressDialog::kBarControl), PBM_GETPOS, 0, 0,
                                        SMTO_ABORTIFHUNG, 1000, &pos)) {
                    std::lock_guard<std::mutex> guard(mutex_);
                    positions_.push_back(static_cast<int>(pos));
                    if (pos > 300 && !screenshot_.load())
                        takeScreenshot();
                }
            }
            Sleep(50);  // the sampling interval
        }
    }
    // With TDS_SCREENSHOT naming a Unix path, the screen as a user sees it.
    void takeScreenshot() {
        char target[1024] = {};
        screenshot_ = true;
        if (GetEnvironmentVariableA("TDS_SCREENSHOT", target, sizeof target) == 0)
            return;
        testutil::runProcess(std::string("/usr/local/bin/import -window root ") + target, testutil::kDeadlineMs);
    }

    HWND dialog_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> visible_{false};
    std::atomic<bool> screenshot_{false};
    std::mutex mutex_;
    std::vector<int> positions_;
    std::thread thread_;
};

TEST(SetupProgressDialogTest, Install_ShowsAdvancingBarThenHidesAndDestroys) {
    tds_test::FakeMsiexec fake(
        "record 1 1\n"
        "setevent KessaSetupMsiStarted\n"
        "sleep 700\n"
        "record 1 2\n"
        "sleep 300\n"
        "record 3 1\n"
        "sleep 1200\n"
        "record 7 2\n"
        "sleep 400\n"
        "exit 0\n");
    CSetupProgressDialog dialog(0);
    ASSERT_NE(dialog.Create(GetDesktopWindow()), nullptr);
    const HWND window = dialog.hwnd();
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(dialog.ShowWindow(SW_SHOW), 0) << "no show before the installer has started";
    EXPECT_FALSE(IsWindowVisible(window));
    char caption[64] = {};
    GetWindowTextA(window, caption, sizeof caption);
    EXPECT_STREQ(caption, kTitle);
    EXPECT_EQ(uitest::itemText(window, CSetupProgressDialog::kStatusControl), "Status:    Installing Tolva");
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & WS_MAXIMIZEBOX, 0);
    EXPECT_TRUE(GetMenuState(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);

    std::vector<int> positions;
    {
        BarWatcher watcher(window);
        EXPECT_EQ(runFakeInstall(), 0u);
        // The worker hides the page once the last operation is reported.
        EXPECT_TRUE(pumpUntil([&] { return !IsWindowVisible(window) && watcher.everVisible(); }, testutil::kDeadlineMs));
        positions = watcher.positions();
    }
    ASSERT_FALSE(positions.empty()) << "the page was never shown";
    EXPECT_GT(*std::max_element(positions.begin(), positions.end()), 300);
    // It moved in several steps, never backwards.
    EXPECT_GE(std::set<int>(positions.begin(), positions.end()).size(), 3u);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(SendMessageA(GetDlgItem(window, CSetupProgressDialog::kBarControl), PBM_GETPOS, 0, 0), 966);

    dialog.ShowWindow(SW_HIDE);
    EXPECT_TRUE(dialog.DestroyWindow());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(dialog.hasWorker());
    // Read as the package reads it, by its name, while the window still
    // holds it.
    HANDLE record = OpenFileMappingA(FILE_MAP_READ, FALSE, kOperationSequenceSharedMemoryName);
    ASSERT_NE(record, nullptr) << "the window's record is gone";
    const void* view = MapViewOfFile(record, FILE_MAP_READ, 0, 0, Operation::kSize);
    ASSERT_NE(view, nullptr);
    Operation last;
    std::memcpy(&last, view, sizeof last);
    UnmapViewOfFile(view);
    CloseHandle(record);
    EXPECT_EQ(last.getState(), 0u) << "the record is cleared for the next run";
}

TEST(SetupProgressDialogTest, Destroy_BeforeInstallerStartsEndsAtOnceUnseen) {
    CSetupProgressDialog dialog(0);
    ASSERT_NE(dialog.Create(GetDesktopWindow()), nullptr);
    const HWND window = dialog.hwnd();
    // Dispatching, as the launcher's loop does, until the worker has made the
    // start event: it waits for it next, and the page goes meanwhile.
    ASSERT_TRUE(pumpUntil([] {
        HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, "KessaSetupMsiStarted");
        if (event)
            CloseHandle(event);
        return event != nullptr;
    }, testutil::kDeadlineMs));
    {
        const Watchdog watchdog("DestroyWindow");
        EXPECT_TRUE(dialog.DestroyWindow());
    }
    EXPECT_FALSE(dialog.hasWorker());
    EXPECT_FALSE(IsWindow(window));
}

TEST(SetupProgressDialogTest, Destroy_WhileInstallerStillReportsDoesNotHang) {
    // The installer is still running its operation when the page goes (the
    // main flow's error path): the worker is stopped and joined while it is
    // showing and moving the page from its own thread.
    tds_test::FakeMsiexec fake("record 2 1\nsetevent KessaSetupMsiStarted\nsleep 3000\nexit 0\n");
    CSetupProgressDialog dialog(0);
    ASSERT_NE(dialog.Create(GetDesktopWindow()), nullptr);
    const HWND window = dialog.hwnd();
    testutil::ChildProcess installer;
    const std::string path = testutil::toUtf8(tds_test::FakeMsiexec::exePath());
    ASSERT_TRUE(installer.start(testutil::quote(path)));
    ASSERT_TRUE(pumpUntil([&] { return IsWindowVisible(window) != FALSE; }, testutil::kDeadlineMs));
    {
        const Watchdog watchdog("DestroyWindow");
        EXPECT_TRUE(dialog.DestroyWindow());  // no pumping here: the worker must not need it
    }
    EXPECT_FALSE(dialog.hasWorker());
    installer.wait(testutil::kDeadlineMs);
}

TEST(SetupProgressDialogTest, DoModal_ShowsAndEndsOnEscape) {
    CSetupProgressDialog dialog(0);
    INT_PTR result = 0;
    uitest::Driver driver([] {
        HWND shown = uitest::waitForDialog(kTitle);
        if (shown != nullptr)
            PostMessageA(shown, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    result = dialog.DoModal(GetActiveWindow());
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(dialog.hasWorker());
}

}  // namespace
