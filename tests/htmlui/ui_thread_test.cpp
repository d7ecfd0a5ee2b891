// The HTML engine's UI thread: one thread for every action, nested actions,
// failing actions, the end of the thread with its last handle (also when that
// handle goes on the UI thread itself) and the accelerator walk.

#include <windows.h>

#include <comdef.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "common/call_on_thread.h"
#include "common/log_capture.h"
#include "common/test_util.h"
#include "foundation/ipc/errors.h"
#include "foundation/tds_error.h"
#include "htmlui/ui_thread.h"
#include "htmlui/ui_thread_internal.h"

namespace {

// Drives ui::UIThread through runAction and isUIThread, and through the ui::internal hooks,
// checking each result on the calling test thread after runAction has returned. Each Action wraps
// a lambda that writes into the test's locals by reference, so the tests rely on runAction
// returning only after its action has run. Threads are told apart by thread ID and by duplicated
// thread handles. Release is tested by letting a handle go out of scope. The accelerator tests
// build window trees on the UI thread whose procedures log every query, key and click into
// g_walkLog, which is read back only through further actions.
static_assert(!std::is_copy_constructible<ui::UIThread>::value, "UIThread handles are counted, not copied");
static_assert(!std::is_copy_assignable<ui::UIThread>::value, "UIThread handles are counted, not copied");

// Turns a lambda into an ipc::Runnable so any test code can be handed to runAction; run() simply
// calls the stored body.
class Action : public ipc::Runnable {
public:
    explicit Action(std::function<void()> body) : body_(std::move(body)) {}
    void run() override { body_(); }

private:
    std::function<void()> body_;
};

// Returns the ID of the thread that ran the action; the test thread reads id only after runAction
// has returned.
DWORD runOnUIThread(ui::UIThread& thread) {
    DWORD id = 0;
    Action action([&] { id = GetCurrentThreadId(); });
    thread.runAction(&action);
    return id;
}

// A handle of the calling thread that stays valid after it ends.
HANDLE currentThreadHandle() {
    // GetCurrentThread gives a pseudo-handle that means "the current thread" wherever it is used,
    // so DuplicateHandle turns it into a real handle. SYNCHRONIZE access is enough for
    // WaitForSingleObject. The caller closes the handle, and a failed duplication leaves nullptr,
    // which the tests check with ASSERT_NE.
    HANDLE handle = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle, SYNCHRONIZE, FALSE, 0);
    return handle;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Counts non-overlapping matches: each search resumes past the whole match, so "aa" counts
    // once in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The first action starts the thread and its hidden "ControlWindow". A second handle runs on that
// same thread, and releasing it while the first handle lives keeps both the thread and the window.
TEST(UIThread, RunAction_FirstStartsThreadLaterOnesReuseIt) {
    ui::UIThread thread;
    const DWORD first = runOnUIThread(thread);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, GetCurrentThreadId());
    // The ID reported through the internal hook matches the one the action saw for itself.
    EXPECT_EQ(ui::internal::currentUIThreadId(), first);
    const HWND window = ui::internal::currentControlWindow();
    ASSERT_NE(window, nullptr);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    EXPECT_STREQ(className, "ControlWindow");
    EXPECT_FALSE(IsWindowVisible(window));
    {
        ui::UIThread second;  // another handle shares the same thread
        EXPECT_EQ(runOnUIThread(second), first);
    }
    // Two handles, one released: thread and window stay.
    EXPECT_EQ(runOnUIThread(thread), first);
    EXPECT_EQ(ui::internal::currentControlWindow(), window);
    EXPECT_TRUE(IsWindow(window));
}

// A runAction made from inside an action on the UI thread runs its action in place. The order
// vector proves that inner ran in the middle of outer, not after outer returned.
TEST(UIThread, RunAction_NestedOnUIThreadRunsAtOnce) {
    ui::UIThread thread;
    std::vector<std::string> order;
    DWORD outerId = 0, innerId = 0;
    Action inner([&] {
        innerId = GetCurrentThreadId();
        order.push_back("inner");
    });
    Action outer([&] {
        outerId = GetCurrentThreadId();
        order.push_back("outer begins");
        EXPECT_TRUE(thread.isUIThread());
        thread.runAction(&inner);
        order.push_back("outer ends");
    });
    thread.runAction(&outer);
    EXPECT_EQ(order, (std::vector<std::string>{"outer begins", "inner", "outer ends"}));
    EXPECT_EQ(innerId, outerId);
    // isUIThread is false on the test thread once the action has returned.
    EXPECT_FALSE(thread.isUIThread());
}

TEST(UIThread, RunAction_NullActionIsALogicError) {
    ui::UIThread thread;
    EXPECT_THROW(thread.runAction(nullptr), std::logic_error);
}

// Each case throws a different kind of exception from the action. The caller always gets
// std::runtime_error("action failed"), the log holds exactly one WARNING line with that
// exception's text, and the same UI thread serves the next action.
TEST(UIThread, RunAction_ThrowingActionFailsAndTheThreadServesOn) {
    struct Case {
        const char* what;
        std::function<void()> thrower;
        const char* logged;
    };
    const Case cases[] = {
        {"standard exception", [] { throw std::runtime_error("page is gone"); }, "page is gone"},
        {"COM error", [] { _com_issue_error(E_POINTER); }, "COM error 0x80004003"},
        {"anything else", [] { throw 42; }, "unknown exception"},
    };
    ui::UIThread thread;
    // Recorded before the loop so each case can prove that the failure did not replace the thread.
    const DWORD uiThreadId = runOnUIThread(thread);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture per case, so the counts below see only this case's log lines.
        testutil::LogCapture log;
        Action action(c.thrower);
        try {
            thread.runAction(&action);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "action failed");
        }
        const std::string text = log.text();
        // The bare phrase is counted as well as the full line below, so the same failure logged
        // twice in other words still fails the test.
        EXPECT_EQ(count(text, "Action thrown an exception"), 1u) << text;
        EXPECT_EQ(count(text, "WARNING: Action thrown an exception: " + std::string(c.logged)), 1u) << text;
        EXPECT_EQ(runOnUIThread(thread), uiThreadId);
    }
}

// Leaving the block destroys the only handle. The checks then show that this closed the control
// window and waited for the thread to end before returning.
TEST(UIThread, Release_LastHandleClosesWindowAndJoinsThenANewHandleStartsAnew) {
    HANDLE ended = nullptr;
    HWND window = nullptr;
    DWORD firstId = 0;
    {
        ui::UIThread thread;
        Action action([&] { ended = currentThreadHandle(); });
        thread.runAction(&action);
        window = ui::internal::currentControlWindow();
        firstId = ui::internal::currentUIThreadId();
    }
    ASSERT_NE(ended, nullptr);
    // The release returned only after the thread had ended.
    EXPECT_EQ(WaitForSingleObject(ended, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(ui::internal::currentControlWindow(), nullptr);

    ui::UIThread again;
    EXPECT_EQ(ui::internal::currentControlWindow(), nullptr);  // started by the first action only
    HANDLE second = nullptr;
    Action action([&] { second = currentThreadHandle(); });
    again.runAction(&action);
    ASSERT_NE(second, nullptr);
    // WAIT_TIMEOUT means this thread is still running, so it is a new thread, not the one that
    // ended above.
    EXPECT_EQ(WaitForSingleObject(second, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_NE(ui::internal::currentControlWindow(), nullptr);
    // The new thread made a window of its own rather than reusing the destroyed one.
    EXPECT_NE(ui::internal::currentControlWindow(), window);
    (void)firstId;
    CloseHandle(ended);
    CloseHandle(second);
}

// The last handle may go on the UI thread itself (a browser object's last
// Release there): the thread must end on its own, not wait for itself.
ui::UIThread* g_lastHandle = nullptr;
// SetTimer with no window makes a thread timer, so this runs on the UI thread when its message
// loop dispatches WM_TIMER. KillTimer comes first so that the callback, and the delete, happen
// only once.
void CALLBACK releaseLastHandle(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    delete g_lastHandle;
    g_lastHandle = nullptr;
}

// The action only arms a 20 ms timer and returns, so runAction returns before the last handle is
// deleted on the UI thread. The test then waits up to kDeadlineMs for that thread to end by
// itself.
TEST(UIThread, Release_OnTheUIThreadItselfEndsTheThreadWithoutJoiningItself) {
    HANDLE uiThread = nullptr;
    HWND window = nullptr;
    g_lastHandle = new ui::UIThread();
    Action action([&] {
        uiThread = currentThreadHandle();
        window = ui::internal::currentControlWindow();
        SetTimer(nullptr, 0, 20, &releaseLastHandle);
    });
    g_lastHandle->runAction(&action);
    ASSERT_NE(uiThread, nullptr);
    EXPECT_EQ(WaitForSingleObject(uiThread, testutil::kDeadlineMs), WAIT_OBJECT_0);
    // The null pointer shows that the callback did the delete; the wait above has already ordered
    // this read after it.
    EXPECT_EQ(g_lastHandle, nullptr);
    EXPECT_FALSE(IsWindow(window));
    CloseHandle(uiThread);

    // A handle made after the thread ended this way still gets a working thread.
    ui::UIThread fresh;
    EXPECT_NE(runOnUIThread(fresh), 0u);
}

// ExitThread ends the UI thread in the middle of an action, so the action never returns.
// callOnThreadOrEndTest runs the call on another thread, so if runAction kept waiting, the test
// would end with the given message instead of hanging.
TEST(UIThread, RunAction_ThreadThatDiesGivesActionFailedAndTheNextActionStartsANewOne) {
    ui::UIThread thread;
    HANDLE first = nullptr;
    Action remember([&] { first = currentThreadHandle(); });
    thread.runAction(&remember);
    Action die([] { ExitThread(7); });
    std::string error = "no exception";
    testutil::callOnThreadOrEndTest(
        [&] {
            try {
                thread.runAction(&die);
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
        },
        "runAction still waits for the thread that died");
    EXPECT_EQ(error, "action failed");
    // The first UI thread really has ended.
    EXPECT_EQ(WaitForSingleObject(first, testutil::kDeadlineMs), WAIT_OBJECT_0);
    CloseHandle(first);
    HANDLE second = nullptr;
    Action again([&] { second = currentThreadHandle(); });
    // The same handle starts a fresh, running thread for its next action.
    thread.runAction(&again);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(WaitForSingleObject(second, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(second);
}

// The system refuses the thread (no memory for another stack, say), the way
// ipc::Thread::start reports it.
ipc::Thread refuseToStart(ipc::Runnable*, bool) {
    // Installed with setThreadStarterForTesting; it ignores its arguments and throws the same
    // TdsError that ipc::Thread::start throws when the system refuses a thread.
    throw TdsError<ipc::PlatformError>(ipc::PlatformError(), TDS_HERE("ipc::Thread::start"));
}

TEST(UIThread, RunAction_ThreadThatCannotStartGivesUIThreadFailireAndTheNextActionStartsIt) {
    // Restores the real starter on any exit from the test, so later tests can start threads again.
    struct StarterReset {
        ~StarterReset() { ui::internal::setThreadStarterForTesting(nullptr); }
    } reset;
    ui::UIThread thread;
    // Installed after the handle exists but before its first action, so it is the first runAction
    // that tries to start the thread.
    ui::internal::setThreadStarterForTesting(&refuseToStart);
    bool ran = false;
    Action action([&] { ran = true; });
    try {
        thread.runAction(&action);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "UI thread failire");
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not the UI thread's failure: " << e.what();
    }
    // The action never ran, and no control window was made.
    EXPECT_FALSE(ran);
    EXPECT_EQ(ui::internal::currentControlWindow(), nullptr);
    // Clearing the starter here, before the reset object does, lets the same handle retry: its
    // next runAction starts the thread and makes the window.
    ui::internal::setThreadStarterForTesting(nullptr);
    thread.runAction(&action);
    EXPECT_TRUE(ran);
    EXPECT_NE(ui::internal::currentControlWindow(), nullptr);
}

// The cases sit at and just past each end of the keyboard and mouse message ranges. The
// accelerator query message itself is never offered.
TEST(UIThread, IsOfferedMessage_KeyboardAndMouseRangesOnly) {
    const struct {
        UINT message;
        bool offered;
    } cases[] = {
        {0x0FF, false}, {WM_KEYDOWN, true}, {WM_CHAR, true}, {0x109, true}, {0x10A, false},
        {0x1FF, false}, {WM_MOUSEMOVE, true}, {WM_MOUSEWHEEL, true}, {0x20D, true}, {0x20E, false},
        {ui::kAcceleratorQueryMessage, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::internal::isOfferedMessage(c.message), c.offered) << std::hex << c.message;
}

// A top-level window with a child and a grandchild; each records the
// accelerator queries and key messages it gets.
struct WalkWindows {
    // Only handles; destroying top also destroys the windows below it.
    HWND top = nullptr, child = nullptr, grandchild = nullptr;
};
// Globals, because the window procedures have no other way to reach the test. They are written and
// read only on the UI thread.
std::vector<std::string> g_walkLog;
bool g_topConsumes = false;

LRESULT CALLBACK walkProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The window's name is read from GWLP_USERDATA, which stays null until WM_CREATE stores it.
    // Earlier messages, such as WM_NCCREATE, fall through to DefWindowProcA.
    const char* name = reinterpret_cast<const char*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (message == WM_CREATE) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
        return 0;
    }
    if (name != nullptr && message == ui::kAcceleratorQueryMessage) {
        // lParam points to the MSG being offered. Only key-downs and clicks are logged, so that
        // other offered messages stay out of the expected lists. Only top answers 1, and only when
        // g_topConsumes is set; in that case no keydown is logged afterwards.
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        if (msg->message == WM_KEYDOWN || msg->message == WM_LBUTTONDOWN) {
            g_walkLog.push_back(std::string("query ") + name);
            return (g_topConsumes && std::string(name) == "top") ? 1 : 0;
        }
        return 0;
    }
    if (name != nullptr && message == WM_KEYDOWN) {
        g_walkLog.push_back(std::string("keydown ") + name);
        return 0;
    }
    if (name != nullptr && message == WM_LBUTTONDOWN) {
        g_walkLog.push_back(std::string("click ") + name);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// A window of a class that another module registered (as the browser
// control's library registers its windows' classes), which gives the number
// WM_USER+1 a meaning of its own and answers it nonzero, as a control's
// window may.
LRESULT CALLBACK foreignProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Always answers the query with 1. If the walk ever asked this window, "query foreign" would
    // show up in the log; none of the expected lists contain it.
    if (message == ui::kAcceleratorQueryMessage) {
        g_walkLog.push_back("query foreign");
        return 1;
    }
    if (message == WM_KEYDOWN) {
        g_walkLog.push_back("keydown foreign");
        return 0;
    }
    if (message == WM_LBUTTONDOWN) {
        g_walkLog.push_back("click foreign");
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

WalkWindows makeWalkWindows() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = walkProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "HtmluiWalkTest";
    // Later calls fail because the class already exists; the result is not checked, since the
    // first registration stays in place.
    RegisterClassA(&wc);
    WalkWindows w;
    // The last argument becomes lpCreateParams, which is the name walkProc stores. String literals
    // live as long as the program does, so the stored pointer stays valid.
    w.top = CreateWindowExA(0, "HtmluiWalkTest", "walk", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 150, nullptr,
                            nullptr, wc.hInstance, const_cast<char*>("top"));
    w.child = CreateWindowExA(0, "HtmluiWalkTest", "", WS_CHILD | WS_VISIBLE, 0, 0, 150, 100, w.top, nullptr,
                              wc.hInstance, const_cast<char*>("child"));
    w.grandchild = CreateWindowExA(0, "HtmluiWalkTest", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 50, w.child, nullptr,
                                   wc.hInstance, const_cast<char*>("grandchild"));
    return w;
}

// top (ours) > foreign (a class of another module) > grandchild (ours).
WalkWindows makeWalkWindowsAroundAForeignOne() {
    WalkWindows w = makeWalkWindows();
    // Destroying the child also destroys the first grandchild, so both are made anew below.
    DestroyWindow(w.child);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = foreignProc;
    // Registering with kernel32's module handle makes the class belong to another module, and
    // isOwnWindow then reports this window as not ours.
    wc.hInstance = GetModuleHandleA("kernel32.dll");
    wc.lpszClassName = "HtmluiForeignTest";
    RegisterClassA(&wc);
    w.child = CreateWindowExA(0, "HtmluiForeignTest", "", WS_CHILD | WS_VISIBLE, 0, 0, 150, 100, w.top, nullptr,
                              wc.hInstance, nullptr);
    // The new grandchild is of our class again, but its parent is now the foreign window.
    w.grandchild = CreateWindowExA(0, "HtmluiWalkTest", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 50, w.child, nullptr,
                                   GetModuleHandleA(nullptr), const_cast<char*>("grandchild"));
    return w;
}

// acceleratorTargets returns the given window and then its ancestors up to the top-level window,
// leaving out windows that are not ours. A null window gives an empty list.
TEST(UIThread, AcceleratorTargets_FromFocusUpToTheTopLevelWindowOnly) {
    const WalkWindows w = makeWalkWindows();
    EXPECT_EQ(ui::internal::acceleratorTargets(w.grandchild), (std::vector<HWND>{w.grandchild, w.child, w.top}));
    EXPECT_EQ(ui::internal::acceleratorTargets(w.top), std::vector<HWND>{w.top});
    EXPECT_TRUE(ui::internal::acceleratorTargets(nullptr).empty());
    DestroyWindow(w.top);
    // A window of another module's class is passed over, not asked.
    const WalkWindows around = makeWalkWindowsAroundAForeignOne();
    EXPECT_FALSE(ui::internal::isOwnWindow(around.child));
    EXPECT_TRUE(ui::internal::isOwnWindow(around.top));
    EXPECT_EQ(ui::internal::acceleratorTargets(around.grandchild), (std::vector<HWND>{around.grandchild, around.top}));
    // Even when the walk starts at the foreign window, that window is left out.
    EXPECT_EQ(ui::internal::acceleratorTargets(around.child), std::vector<HWND>{around.top});
    DestroyWindow(around.top);
}

TEST(UIThread, MessageLoop_OffersKeysUpTheFocusChainBeforeDispatching) {
    ui::UIThread thread;
    const struct {
        const char* name;
        bool topConsumes;
        std::vector<std::string> seen;
    } cases[] = {
        {"nobody consumes", false, {"query grandchild", "query child", "query top", "keydown grandchild"}},
        {"top window consumes", true, {"query grandchild", "query child", "query top"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WalkWindows w;
        // The windows are made on the UI thread so that its message loop receives the posted
        // key-down.
        Action setUp([&] {
            g_walkLog.clear();
            g_topConsumes = c.topConsumes;
            w = makeWalkWindows();
            SetFocus(w.grandchild);
            PostMessageA(w.grandchild, WM_KEYDOWN, 'A', 0);
        });
        thread.runAction(&setUp);
        std::vector<std::string> seen;
        Action read([&] { seen = g_walkLog; });
        // Polls with read actions, each of which copies the log on the UI thread, until as many
        // entries as expected have arrived.
        EXPECT_TRUE(testutil::waitFor([&] {
            thread.runAction(&read);
            return seen.size() >= c.seen.size();
        }));
        // An exact comparison, so a wrong order, an extra query, or a dispatch that should not
        // have happened all fail.
        EXPECT_EQ(seen, c.seen);
        // DestroyWindow works only on the thread that created the window, so teardown also runs as
        // an action.
        Action tearDown([&] { DestroyWindow(w.top); });
        thread.runAction(&tearDown);
    }
}

// The query's number lies in the range each window class gives meanings of
// its own (WM_USER to 0x7FFF). A window of another class that answers it
// nonzero, as the browser control's windows may, is never asked: its keys
// and clicks reach it, and the windows of ours around it are still asked.
// A key is offered from the focus up, a click from its own window up.
TEST(UIThread, MessageLoop_AsksOnlyWindowsOfTheProgramsOwnClasses) {
    ui::UIThread thread;
    const struct {
        const char* name;
        UINT message;
        bool focusForeign;
        bool toForeign;
        std::vector<std::string> seen;
    } cases[] = {
        {"key in our window inside the foreign one", WM_KEYDOWN, false, false,
         {"query grandchild", "query top", "keydown grandchild"}},
        {"key in the foreign window", WM_KEYDOWN, true, true, {"query top", "keydown foreign"}},
        {"click on the foreign window, focus elsewhere", WM_LBUTTONDOWN, false, true,
         {"query top", "click foreign"}},
        {"click on our window inside it, focus on the foreign one", WM_LBUTTONDOWN, true, false,
         {"query grandchild", "query top", "click grandchild"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WalkWindows w;
        Action setUp([&] {
            g_walkLog.clear();
            g_topConsumes = false;
            w = makeWalkWindowsAroundAForeignOne();
            // Focus and target are chosen separately, so a click can reach a window other than the
            // focused one.
            SetFocus(c.focusForeign ? w.child : w.grandchild);
            PostMessageA(c.toForeign ? w.child : w.grandchild, c.message, 0, 0);
        });
        thread.runAction(&setUp);
        std::vector<std::string> seen;
        Action read([&] { seen = g_walkLog; });
        EXPECT_TRUE(testutil::waitFor([&] {
            thread.runAction(&read);
            return seen.size() >= c.seen.size();
        }));
        EXPECT_EQ(seen, c.seen);
        Action tearDown([&] { DestroyWindow(w.top); });
        thread.runAction(&tearDown);
    }
}

}  // namespace
