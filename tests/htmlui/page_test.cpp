// Whole pages through the engine, with the stand-in control serving this
// program's RT_HTML pages and running their scripts: navigation, script
// calls from both threads, the bridge driven from page script, a control
// that outlives its window, and HTML dialogs shown modally and modelessly.
// With "--child-show <page> <file>" the program instead shows one dialog,
// writes its base URL and result to file and exits with the result.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/child_process.h"
#include "common/files.h"
#include "common/log_capture.h"
#include "common/non_ansi_folder.h"
#include "common/program_folder.h"
#include "common/test_process.h"
#include "common/test_util.h"
#include "common/text_conversion.h"
#include "common/window_paint.h"
#include "foundation/locale_internal.h"
#include "htmlui/browser_control.h"
#include "htmlui/browser_window.h"
#include "htmlui/dialog.h"
#include "htmlui/engine_test_support.h"
#include "htmlui/standin_environment.h"
#include "htmlui/ui_context.h"

namespace {

using enginetest::controlWindowOf;
using enginetest::onUIThread;
using enginetest::pageUrl;
using enginetest::RecordingHandler;

std::string text(const _variant_t& value) {
    if (value.vt != VT_BSTR || value.bstrVal == nullptr)
        return std::string();
    const std::wstring wide(value.bstrVal, SysStringLen(value.bstrVal));
    return std::string(wide.begin(), wide.end());
}

// What the stand-in's script engine makes of script on the page shown in
// the control window page, as text; "(none)" when it gives nothing.
std::string evalOnPage(HWND page, const wchar_t* script) {
    BSTR value = nullptr;
    std::string out = "(none)";
    if (SUCCEEDED(StandinEval(page, script, &value)) && value)
        out = text(_variant_t(value));
    SysFreeString(value);
    return out;
}

bool closeGreyed(HWND hwnd) {
    return (GetMenuState(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) != 0;
}

// showModal on a thread of its own, so the test thread can act as the user.
class ModalRun {
public:
    explicit ModalRun(ui::Dialog& dialog) : dialog_(dialog) {
        thread_ = std::thread([this] {
            try {
                result_ = dialog_.showModal();
            } catch (const std::exception& e) {
                error_ = e.what();
            }
            done_ = true;
        });
    }
    ~ModalRun() {
        // A test that failed half-way must not leave the waiter behind.
        if (!done_)
            dialog_.setResult(ui::Dialog::Closed);
        // A loop that ignores its result would hang the join, and the program
        // with it until its CTest time-out: the run fails at once instead.
        if (!testutil::waitFor([&] { return done_.load(); })) {
            ADD_FAILURE() << "showModal did not return after its result was set";
            fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        thread_.join();
    }
    bool waitDone() { return testutil::waitFor([&] { return done_.load(); }); }
    bool done() const { return done_; }
    uint32_t result() const { return result_; }
    const std::string& error() const { return error_; }
    bool waitVisible() {
        return testutil::waitFor([&] {
            const HWND hwnd = dialog_.getWindow().getHandle();
            return hwnd != nullptr && IsWindowVisible(hwnd);
        });
    }

private:
    ui::Dialog& dialog_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    uint32_t result_ = 0;
    std::string error_;
};

// A page shown modally for the tests of keys and the wheel: the dialog, its
// modal run, the control window that takes the page's keys, and the page's
// script. Check shown() first.
class ShownPage {
public:
    explicit ShownPage(const char* page) : dialog_(page, ui::getUiContext()), run_(dialog_) {}

    // Whether the page came up, with its control window.
    bool shown() {
        if (!run_.waitVisible())
            return false;
        control_ = controlWindowOf(dialog_.getWindow());
        return control_ != nullptr;
    }
    HWND control() const { return control_; }
    std::string eval(const wchar_t* script) const { return evalOnPage(control_, script); }
    std::string focusedId() const { return eval(L"document.activeElement ? document.activeElement.id : ''"); }
    ModalRun& run() { return run_; }
    // Closes the page with its close box; answers whether the modal run
    // ended, with Closed.
    ::testing::AssertionResult closeWithTheCloseBox() {
        PostMessageW(dialog_.getWindow().getHandle(), WM_SYSCOMMAND, SC_CLOSE, 0);
        if (!run_.waitDone())
            return ::testing::AssertionFailure() << "showModal did not return after the close box";
        if (run_.result() != ui::Dialog::Closed)
            return ::testing::AssertionFailure() << "the close box gave result " << run_.result();
        return ::testing::AssertionSuccess();
    }

private:
    ui::Dialog dialog_;
    ModalRun run_;
    HWND control_ = nullptr;
};

// Holds Ctrl down, or lets it go, in the UI thread's key state, as its loop
// and the control see it while they handle a message.
void holdControlOnUIThread(bool down) {
    onUIThread([down] {
        BYTE state[256] = {};
        GetKeyboardState(state);
        state[VK_CONTROL] = down ? 0x80 : 0;
        state[VK_LCONTROL] = down ? 0x80 : 0;
        SetKeyboardState(state);
    });
}

// ---- The control host with real pages ----

TEST(PageLoad, Navigate_UrlEndingInHashIsCancelledTheSameUrlWithoutItLoads) {
    ui::BrowserWindow window;
    RecordingHandler handler;
    testutil::LogCapture log;
    window.load(pageUrl("BASIC.HTML") + "#", &handler);
    // Nothing must come of it. The control loads a navigation that it was
    // let go on from a message it posts to itself: one that was not
    // cancelled has loaded once the UI thread has taken what was posted.
    ASSERT_TRUE(enginetest::settleUIThread());
    EXPECT_TRUE(handler.calls().empty());
    EXPECT_NE(log.text().find("OnBeforeNavigate: " + pageUrl("BASIC.HTML") + "#"), std::string::npos);
    window.load(pageUrl("BASIC.HTML"), &handler);
    EXPECT_TRUE(handler.waitFor("loaded"));
}

TEST(PageLoad, Navigate_MissingPageGivesTheErrorLineAndTheHandlersNavigateError) {
    ui::BrowserWindow window;
    RecordingHandler handler;
    testutil::LogCapture log;
    window.load(pageUrl("MISSING.HTML"), &handler);
    EXPECT_TRUE(handler.waitForPrefix("navigate error"));
    // A second handler call would come from what the control posted to
    // itself meanwhile.
    ASSERT_TRUE(enginetest::settleUIThread());
    EXPECT_EQ(handler.calls(), std::vector<std::string>{"navigate error 0x800C0005"});
    EXPECT_NE(log.text().find("ERROR: DISPID_NAVIGATEERROR: "), std::string::npos) << log.text();
    // No document: a script cannot run, and says so.
    std::string error;
    onUIThread([&] {
        try {
            window.getControl()->execJScript("1+2");
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
    });
    EXPECT_EQ(error, "JScript execution error");
}

TEST(PageLoad, ExecJScript_SameValueFromTheMainThreadAndTheUIThread) {
    ui::BrowserWindow window;
    RecordingHandler handler;
    window.load(pageUrl("BASIC.HTML"), &handler);
    ASSERT_TRUE(handler.waitFor("loaded"));
    const _variant_t fromMain = window.execJScript("1+2");
    EXPECT_EQ(fromMain.vt, VT_I4);
    EXPECT_EQ(fromMain.lVal, 3);
    _variant_t fromUI;
    onUIThread([&] { fromUI = window.getControl()->execJScript("1+2"); });
    EXPECT_EQ(fromUI.vt, VT_I4);
    EXPECT_EQ(fromUI.lVal, 3);
    EXPECT_EQ(text(window.execJScript("document.getElementById('heading').innerText")), "Engine test page");
    EXPECT_EQ(window.execJScript("var unused = 1;").vt, VT_EMPTY);
}

TEST(PageLoad, ExecJScript_ThrowingScriptIsAnExecutionError) {
    ui::BrowserWindow window;
    RecordingHandler handler;
    window.load(pageUrl("BASIC.HTML"), &handler);
    ASSERT_TRUE(handler.waitFor("loaded"));
    std::string onUI;
    onUIThread([&] {
        try {
            window.execJScript("throw new Error('broken page')");
        } catch (const std::runtime_error& e) {
            onUI = e.what();
        }
    });
    EXPECT_EQ(onUI, "JScript execution error");
    try {
        window.execJScript("throw new Error('broken page')");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "action failed");
    }
    EXPECT_EQ(window.execJScript("2*3").lVal, 6);  // the page runs on
}

TEST(PageLoad, Destroy_WhileTheControlStillHoldsTheSiteDeletesOnTheLastRelease) {
    StandinSetHoldClientSite(1);
    {
        ui::BrowserWindow window;
        RecordingHandler handler;
        window.load(pageUrl("BASIC.HTML"), &handler);
        ASSERT_TRUE(handler.waitFor("loaded"));
        testutil::LogCapture log;
        window.destroy();
        const std::string destroyed = log.text();
        EXPECT_NE(destroyed.find("<<BrowserControl::destroy, ref="), std::string::npos) << destroyed;
        EXPECT_EQ(destroyed.find("~BrowserControl"), std::string::npos) << destroyed;
        StandinSetHoldClientSite(0);
        onUIThread([] { StandinReleaseHeldSites(); });
        const std::string released = log.text();
        EXPECT_NE(released.find("~BrowserControl, ref=0"), std::string::npos) << released;
    }
    StandinSetHoldClientSite(0);
    EXPECT_TRUE(testutil::waitFor([] { return StandinLiveObjects() == 0; }));
}

// ---- The bridge, driven from the page's own script ----

TEST(PageBridge, External_EdgeCasesFromPageScript) {
    ui::BrowserWindow window;
    RecordingHandler handler("de");
    window.load(pageUrl("BASIC.HTML"), &handler);
    ASSERT_TRUE(handler.waitFor("loaded"));
    const struct Case {
        const char* script;
        const char* handlerCall;  // null: none
        const char* logged;       // null: nothing particular
        const char* value;        // null: not checked
    } cases[] = {
        {"external.notify('next')", "event next", nullptr, nullptr},
        {"external.notify('checkbox_clicked', '0110')", "event checkbox_clicked|0110", nullptr, nullptr},
        {"external.notify('a', 5, true)", "event a|5|True", nullptr, nullptr},
        {"external.setWindowProp('closeButton', 0)", "prop closeButton|0", nullptr, nullptr},
        {"external.notify('\\u00e4lter \\u20ac')", "event \xC3\xA4lter \xE2\x82\xAC", nullptr, nullptr},
        {"external.log('a', 'b', 1)", nullptr, "INFO: ab1", nullptr},
        {"external.notify()", nullptr, "external.notify: no parameters specified", nullptr},
        {"external.getLocale('extra')", nullptr, nullptr, "de"},
        {"('notify' in external) ? 'yes' : 'no'", nullptr, nullptr, "yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        handler.clear();
        testutil::LogCapture log;
        _variant_t value;
        EXPECT_NO_THROW(value = window.execJScript(c.script));
        if (c.handlerCall) {
            EXPECT_EQ(handler.calls(), std::vector<std::string>{c.handlerCall});
        } else {
            EXPECT_TRUE(handler.calls().empty());
        }
        if (c.logged) {
            EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
        }
        if (c.value) {
            EXPECT_EQ(text(value), c.value);
        }
    }
    // A click on a page button goes the same way.
    handler.clear();
    EXPECT_EQ(StandinClickElement(controlWindowOf(window), L"btnNext"), S_OK);
    EXPECT_EQ(handler.calls(), std::vector<std::string>{"event next"});
}

TEST(PageBridge, GetLocale_WithoutHandlerIsEn) {
    ui::BrowserWindow window;
    window.load(pageUrl("BASIC.HTML"), nullptr);
    std::string locale;
    EXPECT_TRUE(testutil::waitFor([&] {
        try {
            locale = text(window.execJScript("external.getLocale()"));
            return true;
        } catch (const std::exception&) {
            return false;  // not loaded yet
        }
    }));
    EXPECT_EQ(locale, "en");
    testutil::LogCapture log;
    window.execJScript("external.notify()");
    EXPECT_EQ(log.text().find("no parameters specified"), std::string::npos);
}

// ---- HTML dialogs ----

TEST(HtmlDialog, ShowModal_PageThatAnswersWhileItLoadsReturnsNext) {
    {
        ui::Dialog dialog("NEXT_ON_LOAD.HTML", ui::getUiContext());
        ModalRun run(dialog);
        ASSERT_TRUE(run.waitDone()) << "showModal did not return";
        EXPECT_EQ(run.error(), "");
        EXPECT_EQ(run.result(), ui::Dialog::Next);
        EXPECT_FALSE(IsWindowVisible(dialog.getWindow().getHandle()));
    }
    EXPECT_TRUE(testutil::waitFor([] { return StandinLiveObjects() == 0; }));
}

// The navigation error itself ends the wait: no page means nothing can
// answer, and the dialog counts as closed without being shown.
TEST(HtmlDialog, ShowModal_MissingPageReturnsClosedOnItsErrorAndShowsNothing) {
    ui::Dialog dialog("MISSING.HTML", ui::getUiContext());
    std::atomic<bool> everVisible{false};
    testutil::LogCapture log;
    ModalRun run(dialog);
    const bool done = testutil::waitFor([&] {
        const HWND hwnd = dialog.getWindow().getHandle();
        if (hwnd && IsWindowVisible(hwnd))
            everVisible = true;
        return run.done();
    });
    ASSERT_TRUE(done) << "showModal waits for a page that never loads";
    EXPECT_EQ(run.error(), "");
    EXPECT_EQ(run.result(), ui::Dialog::Closed);
    EXPECT_FALSE(everVisible.load());
    const std::string text = log.text();
    EXPECT_NE(text.find("ERROR: Dialog::onNavigateError(): " + pageUrl("MISSING.HTML")), std::string::npos) << text;
    EXPECT_NE(text.find("ERROR: the page cannot be loaded: " + pageUrl("MISSING.HTML")), std::string::npos) << text;
}

TEST(HtmlDialog, ShowModal_CloseBoxGivesClosedUnlessThePageGreyedIt) {
    {
        ui::Dialog dialog("BASIC.HTML", ui::getUiContext());
        ModalRun run(dialog);
        ASSERT_TRUE(run.waitVisible());
        const HWND hwnd = dialog.getWindow().getHandle();
        EXPECT_FALSE(closeGreyed(hwnd));
        PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);  // what the close box sends
        ASSERT_TRUE(run.waitDone());
        EXPECT_EQ(run.result(), ui::Dialog::Closed);
        EXPECT_FALSE(IsWindowVisible(hwnd));
    }
    {
        ui::Dialog dialog("GREY_CLOSE.HTML", ui::getUiContext());
        ModalRun run(dialog);
        ASSERT_TRUE(run.waitVisible());
        const HWND hwnd = dialog.getWindow().getHandle();
        EXPECT_TRUE(closeGreyed(hwnd));
        EXPECT_FALSE(run.done());
        EXPECT_EQ(StandinClickElement(controlWindowOf(dialog.getWindow()), L"btnNext"), S_OK);
        ASSERT_TRUE(run.waitDone());
        EXPECT_EQ(run.result(), ui::Dialog::Next);
    }
}

TEST(HtmlDialog, SetWindowProp_CloseButtonTakesTrueFalseAndNumbers) {
    ui::Dialog dialog("BASIC.HTML", ui::getUiContext());
    ModalRun run(dialog);
    ASSERT_TRUE(run.waitVisible());
    const HWND hwnd = dialog.getWindow().getHandle();
    const struct {
        const char* value;
        bool greyed;
    } cases[] = {{"false", true}, {"true", false}, {"0", true}, {"1", false}, {"'False'", true}, {"'True'", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        dialog.getWindow().execJScript(std::string("external.setWindowProp('closeButton', ") + c.value + ")");
        EXPECT_EQ(closeGreyed(hwnd), c.greyed);
    }
    testutil::LogCapture log;
    dialog.getWindow().execJScript("external.setWindowProp('closeButton', 1, 2)");
    dialog.getWindow().execJScript("external.setWindowProp('size', 500)");
    dialog.getWindow().execJScript("external.setWindowProp('colour', 'red')");
    EXPECT_NE(log.text().find("setWindowProp(closeButton): requires 1 params"), std::string::npos);
    EXPECT_NE(log.text().find("setWindowProp(Size): requires 2 params"), std::string::npos);
    EXPECT_NE(log.text().find("setWindowProp: unexpected prop: 'colour'"), std::string::npos);
    dialog.getWindow().execJScript("external.setWindowProp('Size', 480, 360)");
    RECT rect = {};
    GetWindowRect(hwnd, &rect);
    EXPECT_EQ(rect.right - rect.left, 480);
    EXPECT_EQ(rect.bottom - rect.top, 360);
    dialog.setResult(ui::Dialog::Back);
    ASSERT_TRUE(run.waitDone());
    EXPECT_EQ(run.result(), ui::Dialog::Back);
}

TEST(HtmlDialog, ShowModal_TitlePropertyIgnoresCaseEventNamesDoNot) {
    ui::UiContext german{"de", ""};
    ui::Dialog dialog("TITLE.HTML", german);
    ModalRun run(dialog);
    ASSERT_TRUE(run.waitVisible());
    const HWND hwnd = dialog.getWindow().getHandle();
    wchar_t title[64] = {};
    GetWindowTextW(hwnd, title, 64);
    EXPECT_STREQ(title, L"Removal of older versions");
    EXPECT_EQ(text(dialog.getWindow().execJScript("locale")), "de");
    // The page's call reaches the dialog before execJScript returns: a
    // result it set would be there now.
    dialog.getWindow().execJScript("external.notify('Next')");
    EXPECT_EQ(dialog.getResult(), ui::Dialog::None);
    EXPECT_FALSE(run.done());
    EXPECT_EQ(StandinClickElement(controlWindowOf(dialog.getWindow()), L"btnBack"), S_OK);
    ASSERT_TRUE(run.waitDone());
    EXPECT_EQ(run.result(), ui::Dialog::Back);
}

// The UI thread ends while a dialog waits for its page's answer: the
// waiter learns of it within moments instead of waiting for ever.
TEST(HtmlDialog, ShowModal_UIThreadThatEndsFailsTheWaitInsteadOfHanging) {
    ui::Dialog dialog("BASIC.HTML", ui::getUiContext());
    ModalRun run(dialog);
    ASSERT_TRUE(run.waitVisible());
    ui::UIThread thread;
    enginetest::Action die([] { ExitThread(3); });
    EXPECT_THROW(thread.runAction(&die), std::runtime_error);
    ASSERT_TRUE(run.waitDone()) << "showModal still waits";
    EXPECT_EQ(run.error(), "action failed");
    // The engine serves on with a new UI thread.
    ui::Dialog next("NEXT_ON_LOAD.HTML", ui::getUiContext());
    EXPECT_EQ(next.showModal(), ui::Dialog::Next);
}

// Keys reach the page through the UI thread's loop: Tab moves between the
// page's buttons and Return presses the focused one. The control's window
// answers the number of the loop's query (WM_USER+1) as a message of its own
// class, as the system's control windows may: the query goes only to the
// program's own windows, so the keys still reach the control.
TEST(HtmlDialog, ShowModal_KeysGoToThePageThroughTheAcceleratorQuery) {
    ShownPage page("TITLE.HTML");
    ASSERT_TRUE(page.shown());
    MSG probe = {};
    probe.hwnd = page.control();
    probe.message = WM_KEYDOWN;
    // Taken, as the stand-in's control window answers it.
    ASSERT_EQ(SendMessageW(page.control(), ui::kAcceleratorQueryMessage, 0, reinterpret_cast<LPARAM>(&probe)), 1);
    PostMessageW(page.control(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_TRUE(testutil::waitFor([&] { return page.focusedId() == "btnNext"; })) << page.focusedId();
    PostMessageW(page.control(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_TRUE(testutil::waitFor([&] { return page.focusedId() == "btnBack"; })) << page.focusedId();
    PostMessageW(page.control(), WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(page.run().waitDone());
    EXPECT_EQ(page.run().result(), ui::Dialog::Back);
}

// The browser control runs its own shortcuts unless the host claims them:
// F5 would load the page again without telling the host (which then never
// fills it again, nor hears its load end), Ctrl+N would open a browser window
// with this process's rights, and the others open dialogs or move in the
// history. Sent to a shown page, none of them does anything, and none
// reaches the page; Tab, Space, Enter and the arrows still do.
TEST(HtmlDialog, ShowModal_BrowserShortcutsDoNothingWhilePageKeysStillWork) {
    ShownPage page("KEYS.HTML");
    ASSERT_TRUE(page.shown());
    const HWND control = page.control();
    ASSERT_EQ(page.eval(L"window.marker = 'same page'"), "same page");
    // Posted messages arrive in order: once a Down arrow posted after a key
    // has reached the page, the key has been handled.
    const auto sendAndSettle = [&](UINT message, WPARAM key, LPARAM lParam) {
        page.eval(L"keys = []");
        PostMessageW(control, message, key, lParam);
        PostMessageW(control, WM_KEYDOWN, VK_DOWN, 0);
        return testutil::waitFor([&] { return page.eval(L"keys.join()") != ""; });
    };
    const LPARAM altDown = 1 << 29;  // KF_ALTDOWN in the high word
    const struct {
        const char* name;
        UINT message;
        WPARAM key;
        bool control;
        LPARAM lParam;
    } shortcuts[] = {
        {"F5", WM_KEYDOWN, VK_F5, false, 0},
        {"Ctrl+F5", WM_KEYDOWN, VK_F5, true, 0},
        {"Ctrl+R", WM_KEYDOWN, 'R', true, 0},
        {"Ctrl+N", WM_KEYDOWN, 'N', true, 0},
        {"Ctrl+O", WM_KEYDOWN, 'O', true, 0},
        {"Ctrl+L", WM_KEYDOWN, 'L', true, 0},
        {"Ctrl+P", WM_KEYDOWN, 'P', true, 0},
        {"Ctrl+F", WM_KEYDOWN, 'F', true, 0},
        {"Alt+Left", WM_SYSKEYDOWN, VK_LEFT, false, altDown},
        {"Alt+Right", WM_SYSKEYDOWN, VK_RIGHT, false, altDown},
        {"Browser Back", WM_KEYDOWN, VK_BROWSER_BACK, false, 0},
        {"Browser Forward", WM_KEYDOWN, VK_BROWSER_FORWARD, false, 0},
        {"Browser Refresh", WM_KEYDOWN, VK_BROWSER_REFRESH, false, 0},
        {"Browser Home", WM_KEYDOWN, VK_BROWSER_HOME, false, 0},
        {"Browser Search", WM_KEYDOWN, VK_BROWSER_SEARCH, false, 0},
        {"Backspace", WM_KEYDOWN, VK_BACK, false, 0},
        // Zoom: the pages hide what overflows, so a zoomed page can lose its
        // buttons.
        {"Ctrl+plus", WM_KEYDOWN, VK_OEM_PLUS, true, 0},
        {"Ctrl+minus", WM_KEYDOWN, VK_OEM_MINUS, true, 0},
        {"Ctrl+0", WM_KEYDOWN, '0', true, 0},
        {"Ctrl+number pad plus", WM_KEYDOWN, VK_ADD, true, 0},
        {"Ctrl+number pad minus", WM_KEYDOWN, VK_SUBTRACT, true, 0},
        {"Ctrl+number pad 0", WM_KEYDOWN, VK_NUMPAD0, true, 0},
    };
    const LONG shortcutsBefore = StandinShortcutsRun();
    const LONG scaleBefore = StandinLayoutScalePercent();
    for (const auto& c : shortcuts) {
        SCOPED_TRACE(c.name);
        if (c.control)
            holdControlOnUIThread(true);
        EXPECT_TRUE(sendAndSettle(c.message, c.key, c.lParam)) << "the page never got the arrow after the key";
        if (c.control)
            holdControlOnUIThread(false);
        // Not run by the control, and not given to the page either.
        EXPECT_EQ(StandinShortcutsRun(), shortcutsBefore);
        EXPECT_EQ(page.eval(L"keys.join()"), "40");
        EXPECT_EQ(FindWindowW(L"BrowserStandinNewWindow", nullptr), nullptr);
        EXPECT_EQ(FindWindowW(L"BrowserStandinDialog", nullptr), nullptr);
    }
    // Still the page that was shown: not reloaded behind the host's back,
    // nor zoomed.
    EXPECT_EQ(page.eval(L"window.marker"), "same page");
    EXPECT_EQ(StandinLayoutScalePercent(), scaleBefore);
    EXPECT_FALSE(page.run().done());

    // The page's own keys.
    PostMessageW(control, WM_KEYDOWN, VK_TAB, 0);
    EXPECT_TRUE(testutil::waitFor([&] { return page.focusedId() == "btnOne"; })) << page.focusedId();
    PostMessageW(control, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_TRUE(testutil::waitFor([&] { return page.eval(L"presses.join()") == "one"; }))
        << page.eval(L"presses.join()");
    PostMessageW(control, WM_KEYDOWN, VK_TAB, 0);
    EXPECT_TRUE(testutil::waitFor([&] { return page.focusedId() == "btnTwo"; })) << page.focusedId();
    PostMessageW(control, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(testutil::waitFor([&] { return page.eval(L"presses.join()") == "one,two"; }))
        << page.eval(L"presses.join()");
    page.eval(L"keys = []");
    for (WPARAM arrow : {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN})
        PostMessageW(control, WM_KEYDOWN, arrow, 0);
    EXPECT_TRUE(testutil::waitFor([&] { return page.eval(L"keys.join()") == "37,38,39,40"; }))
        << page.eval(L"keys.join()");
    EXPECT_EQ(StandinShortcutsRun(), shortcutsBefore);
    EXPECT_TRUE(page.closeWithTheCloseBox());
}

// The control zooms its page on Ctrl+wheel, a plain message to its window
// that no accelerator hook reports to the host, and the pages hide what
// overflows them, so a zoomed page can lose its buttons. The wheel with Ctrl
// is kept from the control whether or not its window holds the focus
// (Windows 10 sends the wheel to the window under the pointer, even in a
// program that is not active); without Ctrl it reaches the page. Which it
// is, the message itself says (MK_CONTROL): Ctrl pressed or let go by the
// time the message is read changes nothing.
TEST(HtmlDialog, ShowModal_CtrlWheelDoesNotZoomWhileThePlainWheelReachesThePage) {
    ShownPage page("KEYS.HTML");
    ASSERT_TRUE(page.shown());
    const HWND control = page.control();
    RECT area = {};
    GetWindowRect(control, &area);
    const LPARAM pointer = MAKELPARAM(area.left + 10, area.top + 10);
    const LONG shortcutsBefore = StandinShortcutsRun();
    const LONG scaleBefore = StandinLayoutScalePercent();
    const struct {
        const char* name;
        bool focused;
        bool ctrlHeldWhenRead;
    } cases[] = {
        {"the page holds the focus", true, false},
        {"no window holds the focus", false, false},
        {"Ctrl pressed by the time the turns are read", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onUIThread([&] { SetFocus(c.focused ? control : nullptr); });
        page.eval(L"wheels = []");
        holdControlOnUIThread(c.ctrlHeldWhenRead);
        // Posted messages arrive in order: once the plain turn has reached the
        // page, the turns with Ctrl before it have been handled.
        PostMessageW(control, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, WHEEL_DELTA), pointer);
        PostMessageW(control, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<WORD>(-WHEEL_DELTA)), pointer);
        PostMessageW(control, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), pointer);
        const bool plainTurnArrived = testutil::waitFor([&] { return page.eval(L"wheels.join()") != ""; });
        holdControlOnUIThread(false);
        EXPECT_TRUE(plainTurnArrived) << "the page never got the plain turn";
        EXPECT_EQ(page.eval(L"wheels.join()"), "-120");
        EXPECT_EQ(StandinShortcutsRun(), shortcutsBefore) << "the control zoomed";
        EXPECT_EQ(StandinLayoutScalePercent(), scaleBefore);
    }
    EXPECT_FALSE(page.run().done());
    EXPECT_TRUE(page.closeWithTheCloseBox());
}

TEST(HtmlDialog, ShowModal_TwiceReloadsThePage) {
    ui::Dialog dialog("BASIC.HTML", ui::getUiContext());
    {
        ModalRun run(dialog);
        ASSERT_TRUE(run.waitVisible());
        dialog.getWindow().execJScript("window.marker = 7;");
        EXPECT_EQ(dialog.getWindow().execJScript("window.marker").lVal, 7);
        EXPECT_EQ(StandinClickElement(controlWindowOf(dialog.getWindow()), L"btnNext"), S_OK);
        ASSERT_TRUE(run.waitDone());
        EXPECT_EQ(run.result(), ui::Dialog::Next);
        EXPECT_FALSE(IsWindowVisible(dialog.getWindow().getHandle()));
    }
    {
        ModalRun run(dialog);
        ASSERT_TRUE(run.waitVisible());
        // The result of the first showing is gone and the page is a fresh one.
        EXPECT_FALSE(run.done());
        EXPECT_TRUE(testutil::waitFor([&] {
            try {
                return text(dialog.getWindow().execJScript("typeof window.marker")) == "undefined";
            } catch (const std::exception&) {
                return false;
            }
        }));
        PostMessageW(dialog.getWindow().getHandle(), WM_SYSCOMMAND, SC_CLOSE, 0);
        ASSERT_TRUE(run.waitDone());
        EXPECT_EQ(run.result(), ui::Dialog::Closed);
    }
}

TEST(HtmlDialog, Show_ModelessReturnsWithThePageLoadedAndShown) {
    ui::Dialog dialog("BASIC.HTML", ui::getUiContext());
    dialog.show();
    EXPECT_EQ(dialog.getPageState(), ui::Dialog::Loaded);
    const HWND hwnd = dialog.getWindow().getHandle();
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(text(dialog.getWindow().execJScript("document.getElementById('text').innerText")),
              "A page of the engine's tests.");
    // Centred on the desktop once loaded.
    RECT desktop = {}, rect = {};
    GetWindowRect(GetDesktopWindow(), &desktop);
    GetWindowRect(hwnd, &rect);
    EXPECT_EQ(rect.left, desktop.left + ((desktop.right - desktop.left) - (rect.right - rect.left)) / 2);
    dialog.hide();
    EXPECT_FALSE(IsWindowVisible(hwnd));
}

// One real dialog as a user sees it, in a copy of this program for which
// Wine draws the window frame itself (there is no window manager under Xvfb
// to draw it). With TDS_SCREENSHOT naming a Unix path, the screen is saved
// there while the page is up.
TEST(HtmlDialog, ShowModal_RealWindowWithItsFrameCancelClosesIt) {
    testutil::ScratchDir dir("engine shot");
    const std::string name = "htmlui_frame_shot.exe";
    const std::string copy = dir.file(name);
    ASSERT_TRUE(CopyFileA(testutil::selfPath().c_str(), copy.c_str(), FALSE));
    const std::string key = "Software\\Wine\\AppDefaults\\" + name;
    testutil::ScopedRegTree cleanup(HKEY_CURRENT_USER, key);
    HKEY x11 = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (key + "\\X11 Driver").c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &x11, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(x11, "Decorated", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
    RegCloseKey(x11);
    const std::string report = dir.file("report.txt");
    const testutil::ProcessResult result =
        testutil::runProcess(testutil::quote(copy) + " --child-frame TITLE.HTML " + testutil::quote(report), testutil::kDeadlineMs);
    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, static_cast<DWORD>(ui::Dialog::Closed)) << testutil::readFileText(report);
    EXPECT_EQ(testutil::readFileText(report), "title=Removal of older versions greyed=1 visible=1");
}

// The program copied to folders whose names its res:// base URL must carry
// whole, each under a user named "Łukasz" (outside code page 1252): a blank,
// "#" (which would end the address at a fragment), "%" (which would start
// an escape), and letters of code page 932 whose second byte there is the
// byte of "\". The copy's URL is made of its own path, and the page loads
// from it.
TEST(HtmlDialog, ShowModal_FromAProgramInFoldersOfAnyName) {
    testutil::NonAnsiFolder user;
    const struct {
        const char* name;
        const wchar_t* folder;
    } cases[] = {
        {"letter outside code page 1252", L"Downloads"},
        {"blanks", L"engine pages"},
        {"hash and percent", L"C# tools 100%"},
        {"percent before hex digits", L"50%41"},
        {"code page 932, second byte 0x5C", L"\x30BD\x30D5\x30C8 \x8868\x80FD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring copy = user.folder(c.folder) + L"\\html engine test.exe";
        ASSERT_TRUE(CopyFileW(testutil::selfPathWide().c_str(), copy.c_str(), FALSE));
        testutil::ScratchDir dir("engine pages");
        const std::string report = dir.file("report.txt");
        const testutil::ProcessResult result = testutil::runProcess(
            testutil::quote(copy) + L" --child-show NEXT_ON_LOAD.HTML " + testutil::quote(testutil::fromAnsi(report)),
            testutil::kDeadlineMs);
        ASSERT_TRUE(result.started);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, static_cast<DWORD>(ui::Dialog::Next));
        const std::string url = testutil::readFileText(report);
        EXPECT_EQ(url, ui::makeResourceBaseUrl(copy));
        EXPECT_NE(url.find("%5Chtml%20engine%20test.exe/"), std::string::npos) << url;
    }
}

// The pages take their language from the user's preferred list, looked up
// once per process; a look-up that fails (the system cannot list the
// languages) starts them in English instead of ending the program. Each case
// is a fresh run of this program with the system's look-up replaced.
TEST(HtmlDialog, Show_PreferredLanguageLookUpThatFailsStartsThePagesInEnglish) {
    const struct {
        const char* lookUp;
        const char* report;
    } cases[] = {
        {"german", "context=de page=de"},
        {"failing", "context=en page=en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lookUp);
        testutil::ScratchDir dir("engine locale");
        const std::string report = dir.file("report.txt");
        const testutil::ProcessResult result = testutil::runProcess(
            testutil::quote(testutil::selfPath()) + " --child-locale " + c.lookUp + " " + testutil::quote(report),
            testutil::kDeadlineMs);
        ASSERT_TRUE(result.started);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0u);
        EXPECT_EQ(testutil::readFileText(report), c.report);
    }
}

int childShow(const char* page, const char* reportPath) {
    const std::string url = ui::resourceBaseUrl();
    FILE* report = fopen(reportPath, "wb");
    if (report) {
        fwrite(url.data(), 1, url.size(), report);
        fclose(report);
    }
    try {
        ui::Dialog dialog(page, ui::getUiContext());
        return static_cast<int>(dialog.showModal());
    } catch (const std::exception&) {
        return 100;
    }
}

// Shows page modally, reads what a user would see, takes the screenshot
// and presses the page's Cancel button.
int childFrame(const char* page, const char* reportPath) {
    ui::Dialog dialog(page, ui::getUiContext());
    std::string report;
    uint32_t result = 100;
    {
        ModalRun run(dialog);
        const bool visible = run.waitVisible();
        const HWND hwnd = dialog.getWindow().getHandle();
        char title[128] = {};
        GetWindowTextA(hwnd, title, sizeof title);
        report = std::string("title=") + title + " greyed=" + (closeGreyed(hwnd) ? "1" : "0") +
                 " visible=" + (visible ? "1" : "0");
        char target[1024] = {};
        if (visible && GetEnvironmentVariableA("TDS_SCREENSHOT", target, sizeof target) > 0) {
            if (!testutil::waitFor([&] { return testutil::nothingLeftToPaint(hwnd); }))
                report += " unpainted=1";
            testutil::runProcess(std::string("/usr/bin/import -window root ") + target, testutil::kDeadlineMs);
        }
        StandinClickElement(controlWindowOf(dialog.getWindow()), L"btnCancel");
        if (run.waitDone())
            result = run.result();
    }
    testutil::writeFileBytes(reportPath, report);
    return static_cast<int>(result);
}

// Stand-ins for the system's GetThreadPreferredUILanguages: German (as the
// system lists it, regional id first, then the language's own), and a
// system that cannot list the languages.
BOOL WINAPI germanOnly(DWORD, PULONG count, PZZWSTR buffer, PULONG size) {
    static const wchar_t kList[] = L"0407\0" L"0007\0";  // and the list's closing NUL
    const ULONG length = sizeof kList / sizeof kList[0];
    if (buffer != nullptr) {
        if (*size < length) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        memcpy(buffer, kList, sizeof kList);
    }
    *count = 2;
    *size = length;
    return TRUE;
}

BOOL WINAPI cannotList(DWORD, PULONG, PZZWSTR, PULONG) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

// Shows BASIC.HTML modelessly with the preferred-language look-up given by
// name, before anything in this process has asked for the language, and
// writes which locale the context and the page have.
int childLocale(const std::string& lookUp, const char* reportPath) {
    locale_internal::setPreferredLanguagesFunctionForTesting(lookUp == "german" ? &germanOnly : &cannotList);
    std::string report;
    int code = 0;
    try {
        ui::Dialog dialog("BASIC.HTML", ui::getUiContext());
        dialog.show();
        report = "context=" + ui::getUiContext().localeName +
                 " page=" + text(dialog.getWindow().execJScript("external.getLocale()"));
    } catch (const std::exception& e) {
        report = std::string("error: ") + e.what();
        code = 100;
    }
    testutil::writeFileBytes(reportPath, report);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--child-show")
        return childShow(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--child-frame")
        return childFrame(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--child-locale")
        return childLocale(argv[2], argv[3]);
    testutil::isolateTestProcess();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    testutil::finishTestProcess(result == 0);
    return result;
}
