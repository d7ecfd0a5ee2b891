// The browser window: its resource base URL, attributes, close box, WM_CLOSE,
// destroy and a control that cannot be created. None of these needs a page
// to finish loading, so they hold with any registered browser control.

#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "common/program_folder.h"
#include "common/test_util.h"
#include "common/text_conversion.h"
#include "common/window_finder.h"
#include "htmlui/browser_control.h"
#include "htmlui/browser_window.h"
#include "htmlui/browser_window_internal.h"
#include "htmlui/ui_context.h"
#include "htmlui/engine_test_support.h"
#include "htmlui/standin_environment.h"

namespace {

using enginetest::onUIThread;
using enginetest::pageUrl;
using enginetest::RecordingHandler;

// Class id under which the class-object test registers EmptyFactory on the UI thread, so the
// control's creation there gets this factory instead of the real one.
const CLSID kClsidWebBrowser = {0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};

// A broken class object for the browser's class id: it answers success but
// hands out no object.
class EmptyFactory : public IClassFactory {
public:
    // Answers IUnknown and IClassFactory with the same pointer; any other interface gets a null
    // pointer and E_NOINTERFACE, as COM requires of a failed query.
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts: the factory is a stack object of the test, and Release never deletes it, so
    // the counts only need to be plausible answers.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // The case under test: S_OK with a null object, which load must still treat as a control that
    // could not be created.
    STDMETHODIMP CreateInstance(IUnknown*, REFIID, void** object) override {
        *object = nullptr;
        return S_OK;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

// Runs the search on the UI thread so that GetCurrentThreadId gives that thread's id, and includes
// hidden windows, since load leaves its window hidden; an empty result means no browser window of
// this class is left there.
std::vector<HWND> browserWindowsOfUIThread() {
    std::vector<HWND> found;
    onUIThread([&] {
        testutil::WindowQuery browsers;
        browsers.threadId = GetCurrentThreadId();
        browsers.className = testutil::toAnsi(ui::BrowserWindow::kClassName);
        browsers.visibleOnly = false;
        found = testutil::findWindows(browsers);
    });
    return found;
}

// The control reads a res:// address's module path up to the first "/",
// ends the address at "#" or "?", and reads each %XX as the one character
// XX. So the URL is escaped character by character from the UTF-16 path:
// ASCII punctuation as %XX, every character outside ASCII as it is. Escaped
// byte by byte from the ANSI path, a character of a double-byte code page
// whose second byte is the byte of "\" (ソ, 表 and 能 in code page 932)
// would be cut in two.
TEST(BrowserWindow, MakeResourceBaseUrl_EscapesAsciiPunctuationAndKeepsOtherCharactersWhole) {
    const struct {
        const char* name;
        const wchar_t* path;
        const char* url;
    } cases[] = {
        {"blanks", L"C:\\Temp dir\\setup.exe", "res://C:%5CTemp%20dir%5Csetup.exe/"},
        {"hash and percent", L"C:\\C# tools 100%\\setup.exe", "res://C:%5CC%23%20tools%20100%25%5Csetup.exe/"},
        {"percent before hex digits", L"D:\\50%41\\x.exe", "res://D:%5C50%2541%5Cx.exe/"},
        {"code page 932, second byte 0x5C", L"C:\\\x30BD\x30D5\x30C8\\\x8868\\\x80FD\\setup.exe",
         "res://C:%5C\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88%5C\xE8\xA1\xA8%5C\xE8\x83\xBD%5Csetup.exe/"},
        {"letter outside code page 1252", L"C:\\Users\\\x0141ukasz\\setup.exe",
         "res://C:%5CUsers%5C\xC5\x81ukasz%5Csetup.exe/"},
        {"other punctuation", L"E:\\a&b=c;d+e,f@g'h(i)j!k[l]{m}^n`o~p\\x.exe",
         "res://E:%5Ca%26b%3Dc%3Bd%2Be%2Cf%40g%27h%28i%29j%21k%5Bl%5D%7Bm%7D%5En%60o~p%5Cx.exe/"},
        {"network share", L"\\\\server\\share\\setup.exe", "res://%5C%5Cserver%5Cshare%5Csetup.exe/"},
        {"name alone", L"setup.exe", "res://setup.exe/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::makeResourceBaseUrl(c.path), c.url);
    }
    // Confirms that the three characters used above really have the byte of "\" as their second
    // byte in code page 932, so the test exercises the cut it describes.
    for (const wchar_t c : {L'\x30BD', L'\x8868', L'\x80FD'}) {
        char bytes[2] = {};
        // WideCharToMultiByte returns the count of bytes written; 2 shows that each character is
        // double-byte in that code page.
        ASSERT_EQ(WideCharToMultiByte(932, 0, &c, 1, bytes, 2, nullptr, nullptr), 2);
        EXPECT_EQ(bytes[1], '\\') << "second byte in code page 932 of U+" << std::hex << static_cast<int>(c);
    }
    // A lone high surrogate cannot be converted out of UTF-16, and makeResourceBaseUrl reports
    // that as std::range_error.
    EXPECT_THROW(ui::makeResourceBaseUrl(L"C:\\\xD800\\x.exe"), std::range_error);
}

TEST(BrowserWindow, MakePageUrl_PageBaseTakesTheResourceBaseUrlsPlace) {
    // With no page base set, the page name is appended to the program's own resource base URL.
    ui::UiContext context{"de", ""};
    EXPECT_EQ(ui::makePageUrl(context, "tolvascrub.html"), ui::resourceBaseUrl() + "tolvascrub.html");
    context.pageBase = "res://elsewhere.dll/";
    EXPECT_EQ(ui::makePageUrl(context, "tolvascrub.html"), "res://elsewhere.dll/tolvascrub.html");
    // The resource base URL is the escaped form of this test program's own wide path.
    EXPECT_EQ(ui::resourceBaseUrl(), ui::makeResourceBaseUrl(testutil::selfPathWide()));
}

// Load must create the window hidden, with its top-left corner at (100, 100) and a client area of
// the default size.
TEST(BrowserWindow, Load_CreatesAHiddenWindowOfDefaultSizeAt100x100) {
    ui::BrowserWindow window;
    RecordingHandler handler;
    window.load(pageUrl("BASIC.HTML"), &handler);
    const HWND hwnd = window.getHandle();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    const LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    // The caption, system menu and minimize box must be present; the maximize box, the sizing
    // frame and the child style must be absent.
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME | WS_CHILD), 0);
    EXPECT_EQ(exStyle & (WS_EX_DLGMODALFRAME | WS_EX_APPWINDOW), WS_EX_DLGMODALFRAME | WS_EX_APPWINDOW);
    RECT rect = {}, client = {};
    GetWindowRect(hwnd, &rect);
    GetClientRect(hwnd, &client);
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 100);
    // Dialog base units give pixels per 4 horizontal and per 8 vertical dialog units, so the
    // client area is 250 × 177 dialog units; with base units 8 × 16 it is MulDiv(250, 8, 4) = 500
    // by MulDiv(177, 16, 8) = 354 pixels.
    const LONG units = GetDialogBaseUnits();
    const SIZE clientSize = ui::BrowserWindow::defaultClientSize();
    EXPECT_EQ(clientSize.cx, MulDiv(250, LOWORD(units), 4));
    EXPECT_EQ(clientSize.cy, MulDiv(177, HIWORD(units), 8));
    EXPECT_EQ(client.right, clientSize.cx);
    EXPECT_EQ(client.bottom, clientSize.cy);
    // The outer size adds the frame implied by the class's style and extended style to the client
    // size; the window rectangle must match it exactly.
    const SIZE outer = ui::BrowserWindow::clientSize2windowSize(clientSize, ui::BrowserWindow::kStyle,
                                                                ui::BrowserWindow::kExStyle);
    EXPECT_EQ(rect.right - rect.left, outer.cx);
    EXPECT_EQ(rect.bottom - rect.top, outer.cy);
    wchar_t className[64] = {};
    GetClassNameW(hwnd, className, 64);
    EXPECT_STREQ(className, L"BraskZitDialog");
    // The control fills the client area.
    HWND controlWindow = nullptr;
    // The control lives on the UI thread, so its window is read there; if it has none, the fill
    // check is skipped.
    onUIThread([&] { controlWindow = window.getControl()->getObjectWnd(); });
    if (controlWindow != nullptr) {
        RECT inner = {};
        GetWindowRect(controlWindow, &inner);
        EXPECT_EQ(inner.right - inner.left, clientSize.cx);
        EXPECT_EQ(inner.bottom - inner.top, clientSize.cy);
    }
}

TEST(BrowserWindow, EnableCloseButton_GreysAndEnablesTheSystemMenuClose) {
    ui::BrowserWindow window;
    // enableCloseButton before load is a no-op, and it does not carry over: the new window's close
    // item starts enabled.
    window.enableCloseButton(false);  // no window yet: nothing happens
    window.load(pageUrl("BASIC.HTML"), nullptr);
    const HWND hwnd = window.getHandle();
    ASSERT_NE(hwnd, nullptr);
    // Reads the grey state of the system menu's close item, which is what enableCloseButton
    // changes.
    const auto greyed = [&] { return (GetMenuState(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) != 0; };
    EXPECT_FALSE(greyed());
    window.enableCloseButton(false);
    EXPECT_TRUE(greyed());
    window.enableCloseButton(true);
    EXPECT_FALSE(greyed());
}

TEST(BrowserWindow, Close_GoesToTheHandlerAndNeverDestroysTheWindow) {
    ui::BrowserWindow window;
    window.load(pageUrl("BASIC.HTML"), nullptr);
    ASSERT_NE(window.getHandle(), nullptr);
    // With no handler, close neither reaches anything nor destroys the window.
    window.close();  // no handler: nothing at all
    EXPECT_TRUE(IsWindow(window.getHandle()));
    RecordingHandler handler;
    window.load(pageUrl("BASIC.HTML"), &handler);
    window.close();
    // Posted rather than sent, so it arrives later through the UI thread's loop; this is why the
    // count is waited for instead of read at once.
    PostMessageW(window.getHandle(), WM_CLOSE, 0, 0);
    const auto closes = [&] {
        int n = 0;
        for (const std::string& call : handler.calls())
            n += call == "close";
        return n;
    };
    // Waits for both closes to arrive, then requires exactly 2, which catches a close that was
    // reported twice.
    EXPECT_TRUE(testutil::waitFor([&] { return closes() >= 2; }))
        << "the handler heard of " << closes() << " of the 2 closes within 30 s";
    EXPECT_EQ(closes(), 2);
    EXPECT_TRUE(IsWindow(window.getHandle()));
}

TEST(BrowserWindow, SetSizeCenterAndSetTitle_ChangeTheWindow) {
    ui::BrowserWindow window;
    window.load(pageUrl("BASIC.HTML"), nullptr);
    const HWND hwnd = window.getHandle();
    // setSize changes only the size: the left edge stays at the 100 that load set.
    window.setSize(420, 300);
    RECT rect = {};
    GetWindowRect(hwnd, &rect);
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.right - rect.left, 420);
    EXPECT_EQ(rect.bottom - rect.top, 300);
    window.center();
    RECT desktop = {};
    GetWindowRect(GetDesktopWindow(), &desktop);
    GetWindowRect(hwnd, &rect);
    // Centering uses integer halves of the free space: on a 1920 × 1080 desktop a 420 × 300 window
    // goes to left 750 and top 390.
    EXPECT_EQ(rect.left, desktop.left + ((desktop.right - desktop.left) - 420) / 2);
    EXPECT_EQ(rect.top, desktop.top + ((desktop.bottom - desktop.top) - 300) / 2);
    // setTitle takes UTF-8, and the window text must equal the same words in UTF-16.
    window.setTitle("Entfernen \xC3\xA4lterer Versionen");
    wchar_t title[64] = {};
    GetWindowTextW(hwnd, title, 64);
    EXPECT_STREQ(title, L"Entfernen \u00e4lterer Versionen");
}

// What show() asked of the foreground calls, with the answer Windows gives:
// granted, or refused as to a process that may not take the foreground (Wine
// never refuses). The system is not asked: which window of the shared
// display ends up in front is the system's matter, not show()'s.
struct ForegroundRecord {
    // Static members, because the hooks are plain function pointers with no context; each pass of
    // the test clears them.
    static bool refuse;
    static std::vector<HWND> asked;
    static std::vector<FLASHWINFO> flashed;
    // Records the window asked for and answers FALSE when refusal is being simulated, as Windows
    // does for a process that may not take the foreground.
    static BOOL WINAPI setForeground(HWND window) {
        asked.push_back(window);
        return refuse ? FALSE : TRUE;
    }
    static BOOL WINAPI flash(PFLASHWINFO info) {
        // Copies the structure, because the pointer refers to storage owned by the caller.
        flashed.push_back(*info);
        return TRUE;
    }
};
bool ForegroundRecord::refuse = false;
std::vector<HWND> ForegroundRecord::asked;
std::vector<FLASHWINFO> ForegroundRecord::flashed;

TEST(BrowserWindow, Show_AsksForTheForegroundAndFlashesTheTaskbarButtonWhenRefused) {
    // The hooks are process-wide; Restore puts the saved pair back when the scope ends, including
    // when an ASSERT leaves the test early.
    ui::internal::ForegroundCalls& calls = ui::internal::foregroundCalls();
    struct Restore {
        ui::internal::ForegroundCalls& calls;
        const ui::internal::ForegroundCalls saved;
        ~Restore() { calls = saved; }
    } restore{calls, calls};
    // Routes show()'s foreground and flash calls to the recorders, so the real system is never
    // asked.
    calls = {&ForegroundRecord::setForeground, &ForegroundRecord::flash};
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refused" : "granted");
        ForegroundRecord::refuse = refuse;
        ForegroundRecord::asked.clear();
        ForegroundRecord::flashed.clear();
        ui::BrowserWindow window;
        window.load(pageUrl("BASIC.HTML"), nullptr);
        const HWND hwnd = window.getHandle();
        ASSERT_NE(hwnd, nullptr);
        // Captures only what show() logs, since it is created after load.
        testutil::LogCapture log;
        window.show();
        EXPECT_TRUE(IsWindowVisible(hwnd));
        ASSERT_EQ(ForegroundRecord::asked.size(), 1u);
        EXPECT_EQ(ForegroundRecord::asked[0], hwnd);
        const bool logged = log.contains("the window was refused the foreground; its taskbar button flashes");
        if (refuse) {
            ASSERT_EQ(ForegroundRecord::flashed.size(), 1u);
            const FLASHWINFO& flash = ForegroundRecord::flashed[0];
            EXPECT_EQ(flash.cbSize, sizeof(FLASHWINFO));
            EXPECT_EQ(flash.hwnd, hwnd);
            // FLASHW_TRAY with FLASHW_TIMERNOFG flashes the taskbar button until the window comes
            // to the foreground; with that flag, a count of 0 sets no fixed number of flashes.
            EXPECT_EQ(flash.dwFlags, static_cast<DWORD>(FLASHW_TRAY | FLASHW_TIMERNOFG));
            EXPECT_EQ(flash.uCount, 0u);
            EXPECT_TRUE(logged) << log.text();
        } else {
            EXPECT_TRUE(ForegroundRecord::flashed.empty());
            EXPECT_FALSE(logged) << log.text();
        }
        // Destroyed in each pass so that the next pass starts with a window of its own.
        window.destroy();
    }
}

TEST(BrowserWindow, Destroy_SecondCallDoesNothing) {
    ui::BrowserWindow window;
    {
        testutil::LogCapture log;
        // Destroying a window that was never created logs its entry and exit and nothing else; in
        // particular, the "hWnd != NULL" text must not appear.
        window.destroy();  // never created
        const std::string text = log.text();
        EXPECT_NE(text.find(">>BrowserWindow::destroy"), std::string::npos);
        EXPECT_NE(text.find("<<BrowserWindow::destroy"), std::string::npos);
        EXPECT_EQ(text.find("hWnd != NULL"), std::string::npos);
    }
    window.load(pageUrl("BASIC.HTML"), nullptr);
    const HWND hwnd = window.getHandle();
    ASSERT_NE(hwnd, nullptr);
    {
        testutil::LogCapture log;
        window.destroy();
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_EQ(window.getHandle(), nullptr);
        const std::string text = log.text();
        EXPECT_NE(text.find(">>BrowserControl::destroy"), std::string::npos) << text;
        // The control's destroy must be logged nested inside the window's destroyControl step.
        EXPECT_NE(text.find("  == BrowserWindow::destroyControl: >>BrowserControl::destroy"), std::string::npos)
            << text;
    }
    {
        testutil::LogCapture log;
        // A second destroy finds no window and no control, so it neither logs that text nor
        // reaches destroyControl.
        window.destroy();
        const std::string text = log.text();
        EXPECT_EQ(text.find("hWnd != NULL"), std::string::npos) << text;
        EXPECT_EQ(text.find("destroyControl"), std::string::npos) << text;
    }
    // No window of the browser class remains on the UI thread after the destroy.
    EXPECT_TRUE(browserWindowsOfUIThread().empty());
    // A later load makes a new window.
    window.load(pageUrl("BASIC.HTML"), nullptr);
    EXPECT_NE(window.getHandle(), nullptr);
    EXPECT_TRUE(IsWindow(window.getHandle()));
}

TEST(BrowserWindow, Load_ControlThatCannotBeCreatedLeavesNoWindowAndTheNextLoadWorks) {
    ui::BrowserWindow window;
    StandinSetFailCreate(1);
    {
        testutil::LogCapture log;
        try {
            window.load(pageUrl("BASIC.HTML"), nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "action failed");
        }
        StandinSetFailCreate(0);
        EXPECT_EQ(window.getHandle(), nullptr);
        EXPECT_TRUE(browserWindowsOfUIThread().empty());
        const std::string text = log.text();
        // Both the failed control creation and the failed window creation must be logged, and no
        // window may remain.
        EXPECT_NE(text.find("CreateInstance failed with"), std::string::npos) << text;
        EXPECT_NE(text.find("CreateWindow failed with"), std::string::npos) << text;
    }
    // Once the control can be made again, the same window object loads.
    window.load(pageUrl("BASIC.HTML"), nullptr);
    EXPECT_NE(window.getHandle(), nullptr);
    EXPECT_EQ(browserWindowsOfUIThread().size(), 1u);
}

TEST(BrowserWindow, Load_ClassObjectThatGivesNoObjectIsAFailedCreation) {
    ui::UIThread thread;
    EmptyFactory factory;
    DWORD cookie = 0;
    onUIThread([&] {
        // Class-object registrations hold per apartment, so registration and revocation both run
        // on the UI thread, where the control is created.
        EXPECT_EQ(CoRegisterClassObject(kClsidWebBrowser, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
    });
    ui::BrowserWindow window;
    EXPECT_THROW(window.load(pageUrl("BASIC.HTML"), nullptr), std::runtime_error);
    EXPECT_EQ(window.getHandle(), nullptr);
    // Revoked so the next load finds the real class object again and succeeds.
    onUIThread([&] { CoRevokeClassObject(cookie); });
    window.load(pageUrl("BASIC.HTML"), nullptr);
    EXPECT_NE(window.getHandle(), nullptr);
}

// The UI thread ends under a loaded window, and Windows takes the window
// with it; the control's objects lived in that thread's apartment. Neither
// is called again: a script fails, and the next load makes a new window on
// the new UI thread and shows the page there.
TEST(BrowserWindow, Load_AfterTheUIThreadEndedMakesANewWindowAndNeverCallsTheOldControl) {
    ui::BrowserWindow window;
    RecordingHandler handler;
    window.load(pageUrl("BASIC.HTML"), &handler);
    ASSERT_TRUE(handler.waitFor("loaded"));
    const HWND first = window.getHandle();
    ASSERT_NE(first, nullptr);
    {
        ui::UIThread thread;
        // ExitThread ends the UI thread inside the action; the action never finishes, so runAction
        // throws.
        enginetest::Action die([] { ExitThread(5); });
        EXPECT_THROW(thread.runAction(&die), std::runtime_error);
    }
    // Windows destroys a thread's windows when that thread exits, so the first window must vanish.
    ASSERT_TRUE(testutil::waitFor([&] { return !IsWindow(first); }))
        << "the window outlived its UI thread by 30 s";

    testutil::LogCapture log;
    try {
        // The script call must fail without reaching the old control, whose apartment ended with
        // its thread.
        window.execJScript("1+2");
        ADD_FAILURE() << "the script ran in a control whose thread has ended";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "action failed");
    }
    // Not one call reached the old page's document.
    EXPECT_EQ(log.text().find("script->"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("getDocument"), std::string::npos) << log.text();
    handler.clear();
    window.load(pageUrl("BASIC.HTML"), &handler);
    const HWND second = window.getHandle();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(IsWindow(second));
    DWORD uiThread = 0;
    onUIThread([&] { uiThread = GetCurrentThreadId(); });
    // The new window belongs to whichever thread is now the UI thread, and it is that thread's
    // only browser window.
    EXPECT_EQ(GetWindowThreadProcessId(second, nullptr), uiThread);
    EXPECT_EQ(browserWindowsOfUIThread(), std::vector<HWND>{second});
    EXPECT_TRUE(handler.waitFor("loaded")) << log.text();
    const _variant_t sum = window.execJScript("1+2");
    EXPECT_EQ(sum.vt, VT_I4);
    EXPECT_EQ(sum.lVal, 3);
    // The loss of the old window is reported in the log.
    EXPECT_NE(log.text().find("the window has gone with its UI thread"), std::string::npos) << log.text();
}

// Before any load there is no control, so execJScript throws std::logic_error instead of trying to
// run the script.
TEST(BrowserWindow, ExecJScript_WithoutControlIsALogicError) {
    ui::BrowserWindow window;
    try {
        window.execJScript("1+2");
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "browser control does not exist");
    }
}

}  // namespace
