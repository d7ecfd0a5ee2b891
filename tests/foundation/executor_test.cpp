// The executor against real child processes: a helper that records its
// command line and ends as told, and a stand-in shell that reads the
// temporary shortcut (and may stay, as an explorer.exe may outlive the
// launch's wait). The program also runs as its own child, to end with a
// shortcut left for the shell. The message wait, which the executor and the
// launch as the desktop user wait with, is tested here too, on windows of a
// thread of its own.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlguid.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <sddl.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/call_on_thread.h"
#include "common/child_process.h"
#include "common/files.h"
#include "common/file_links.h"
#include "common/log_capture.h"
#include "common/program_folder.h"
#include "common/scoped_environment.h"
#include "common/session_shell.h"
#include "common/test_process.h"
#include "common/test_util.h"
#include "foundation/executor.h"
#include "foundation/executor_internal.h"
#include "foundation/admin_access_internal.h"
#include "foundation/desktop_user_launch_internal.h"
#include "foundation/held_folders_internal.h"
#include "foundation/logger_internal.h"
#include "foundation/relative_files_internal.h"
#include "foundation/handle_release.h"
#include "foundation/message_wait.h"
#include "foundation/system_error_text.h"

namespace {

using testutil::besideExe;

std::string helper() { return besideExe("tds_cmdlog_helper.exe"); }

class ExecutorTest : public ::testing::Test {
protected:
    void TearDown() override { desktop_user_launch_internal::setDesktopUserHooksForTesting({}); }
    std::string childLog() const {
        return testutil::fileExists(logFile_) ? testutil::readFileText(logFile_) : std::string();
    }

    testutil::ScratchDir dir_{"exec"};
    std::string logFile_ = dir_.file("cmd.log");
    testutil::ScopedEnvironment env_{"TDS_CMDLOG_FILE", logFile_};
};

bool childOfUsRunning(const char* exeName) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry))
        if (entry.th32ParentProcessID == GetCurrentProcessId() && lstrcmpiA(entry.szExeFile, exeName) == 0)
            found = true;
    CloseHandle(snapshot);
    return found;
}

struct CommandLineCase {
    const char* path;
    const char* args;
    const char* commandLine;
};

class SetArgumentsTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(SetArgumentsTest, BuildsCommandLine) {
    Executor executor(GetParam().path);
    executor.setArguments(GetParam().args);
    EXPECT_EQ(executor.commandLine(), GetParam().commandLine);
}

INSTANTIATE_TEST_SUITE_P(
    Quoting, SetArgumentsTest,
    ::testing::Values(
        CommandLineCase{" \t\"C:\\Program Files\\a.exe\" ", "/s", "\"C:\\Program Files\\a.exe\" /s"},
        CommandLineCase{"C:\\a.exe", "\"C:\\a.exe\" /i x.msi", "\"C:\\a.exe\" /i x.msi"},
        CommandLineCase{"C:\\a.exe", "C:\\a.exe /i x.msi", "\"C:\\a.exe\" /i x.msi"},
        CommandLineCase{"C:\\a.exe", " \t ", "\"C:\\a.exe\""},
        CommandLineCase{"C:\\a.exe", "/p C:\\a.exe", "\"C:\\a.exe\" /p C:\\a.exe"},
        CommandLineCase{"C:\\a.exe", "  /q  ", "\"C:\\a.exe\" /q"}));

TEST(Executor_EmptyPath, ThrowsAndEveryEntryAnswers1627) {
    testutil::LogCapture log;
    EXPECT_THROW(Executor(" \t "), Executor::ExecutorError);
    EXPECT_THROW(Executor("\"\""), Executor::ExecutorError);
    bool started = true;
    EXPECT_EQ(Executor::ExecProcess("  ", "/x", 0, &started), 1627u);
    EXPECT_TRUE(started);  // not written: nothing was tried
    EXPECT_EQ(Executor::ExecProcessWaitForFinish("\t", "", 0, 1000, nullptr), 1627u);
    EXPECT_EQ(Executor::ExecProcessWithAtlMessageLoop("", "", 0, nullptr), 1627u);
    EXPECT_EQ(Executor::ExecProcessAsDesktopUser(" ", "", nullptr), 1627u);
    EXPECT_TRUE(log.contains("ERROR: Executor: applicationPath is empty"));
    EXPECT_TRUE(log.contains("ERROR: ExecutorError in Executor::ExecProcess applicationPath is empty"));
    EXPECT_TRUE(log.contains("ERROR: ExecutorError in Executor::ExecProcessWaitForFinish applicationPath is empty"));
    EXPECT_TRUE(log.contains("ERROR: ExecutorError in Executor::ExecProcessWithAtlMessageLoop applicationPath is empty"));
    EXPECT_TRUE(log.contains("ERROR: ExecProcessAsDesktopUser: appPath is empty"));
}

// The child ends only when the test tells it: the call that returns while
// it runs did not wait for it.
TEST_F(ExecutorTest, ExecProcess_ReturnsWhileChildRuns) {
    const std::string release = "TdsExecRelease" + std::to_string(GetCurrentProcessId());
    const ScopedWin32Handle ends(CreateEventA(nullptr, TRUE, FALSE, release.c_str()));
    ASSERT_NE(ends.get(), nullptr);
    bool started = false;
    DWORD result = 1;
    std::atomic<bool> returned{false};
    std::thread call([&] {
        result = Executor::ExecProcess(helper(), "wait=" + release, 0, &started);
        returned = true;
    });
    const bool returnedWhileRunning = testutil::waitFor([&] { return returned.load(); });
    SetEvent(ends.get());
    call.join();
    EXPECT_TRUE(returnedWhileRunning) << "ExecProcess waited for the child";
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(started);
    EXPECT_TRUE(testutil::waitFor([&] { return childLog().find("ended") != std::string::npos; }));
}

TEST_F(ExecutorTest, ExecProcessWaitForFinish_ChildSeesCommandLine) {
    testutil::LogCapture log;
    bool started = false;
    const std::string path = helper();
    EXPECT_EQ(Executor::ExecProcessWaitForFinish("  \"" + path + "\" ", "exit=1618 \"two words\"", 1, 30000, &started),
              1618u);
    EXPECT_TRUE(started);
    const std::string expected = "\"" + path + "\" exit=1618 \"two words\"";
    EXPECT_EQ(childLog(), expected + "\nended\n");
    EXPECT_TRUE(log.contains("INFO: Executor.exec(): " + expected + "\r\n"));
    EXPECT_TRUE(log.contains("INFO: Executor.finishExecution(): WaitForSingleObject exited with code 0\r\n"));
    EXPECT_TRUE(log.contains("INFO: Executor.finishExecution(): ExitCode = 1618\r\n"));
    EXPECT_TRUE(log.contains("ERROR: Executor.finishExecution(): Process execution  failed with system error "));
}

class ExitCodeTest : public ExecutorTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(ExitCodeTest, FullExitCodeComesBack) {
    const std::string args = "exit=" + std::to_string(GetParam());
    EXPECT_EQ(Executor::ExecProcessWaitForFinish(helper(), args, 1, 30000, nullptr), GetParam());
    EXPECT_EQ(Executor::ExecProcessWithAtlMessageLoop(helper(), args, 1, nullptr), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Codes, ExitCodeTest, ::testing::Values(0u, 1u, 1602u, 3010u, 0xC0000409u));

// A child that never ends: the call comes back after its time-out, and the
// child is ended.
TEST_F(ExecutorTest, ExecProcessWaitForFinish_TimeoutTerminates) {
    testutil::LogCapture log;
    EXPECT_EQ(Executor::ExecProcessWaitForFinish(helper(), "sleep=4294967295", 1, 1000, nullptr), 258u);
    EXPECT_TRUE(log.contains("INFO: Executor.finishExecution(): WaitForSingleObject exited with code 258\r\n"));
    EXPECT_TRUE(log.contains("INFO: Executor.finishExecution(): The timeout is elapsed. Terminating Process.\r\n"));
    EXPECT_TRUE(testutil::waitFor([] { return !childOfUsRunning("tds_cmdlog_helper.exe"); }));
    EXPECT_EQ(childLog().find("ended"), std::string::npos);
}

TEST_F(ExecutorTest, MissingProgram_AnswersStartError) {
    testutil::LogCapture log;
    bool started = true;
    EXPECT_EQ(Executor::ExecProcessWaitForFinish(besideExe("no-such-program.exe"), "/x", 0, 1000, &started), 2u);
    EXPECT_FALSE(started);
    EXPECT_TRUE(log.contains("ERROR: Executor.exec(): CreateProcess failed with system error 2 ("));
}

// Records the messages that reach it, by window kind.
std::atomic<int> unicodeMessages{0};
std::atomic<int> ansiMessages{0};
LRESULT CALLBACK countingProcW(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_APP + 5)
        ++unicodeMessages;
    return DefWindowProcW(w, m, wp, lp);
}
LRESULT CALLBACK countingProcA(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_APP + 5)
        ++ansiMessages;
    return DefWindowProcA(w, m, wp, lp);
}

// Registers a Unicode window class and an ANSI one, for windows that take
// their messages in the W and the A form.
void registerWideAndNarrowClasses(WNDPROC wideProc, const wchar_t* wideName, WNDPROC narrowProc,
                                  const char* narrowName) {
    WNDCLASSW wide = {};
    wide.lpfnWndProc = wideProc;
    wide.lpszClassName = wideName;
    RegisterClassW(&wide);
    WNDCLASSA narrow = {};
    narrow.lpfnWndProc = narrowProc;
    narrow.lpszClassName = narrowName;
    RegisterClassA(&narrow);
}

TEST_F(ExecutorTest, ExecProcessWithAtlMessageLoop_DispatchesWhileWaiting) {
    registerWideAndNarrowClasses(countingProcW, L"TdsCountW", countingProcA, "TdsCountA");
    HWND wide = CreateWindowW(L"TdsCountW", L"w", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
    HWND narrow = CreateWindowA("TdsCountA", "a", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(wide && narrow);
    unicodeMessages = 0;
    ansiMessages = 0;
    PostMessageW(wide, WM_APP + 5, 0, 0);
    PostMessageA(narrow, WM_APP + 5, 0, 0);
    PostQuitMessage(0);
    // A message posted from another thread while the child runs; the child
    // ends only once it has been dispatched.
    const std::string release = "TdsExecRelease" + std::to_string(GetCurrentProcessId());
    const ScopedWin32Handle ends(CreateEventA(nullptr, TRUE, FALSE, release.c_str()));
    ASSERT_NE(ends.get(), nullptr);
    bool laterDispatched = false;
    std::thread later([&] {
        if (testutil::waitFor([&] { return !childLog().empty(); })) {
            PostMessageW(wide, WM_APP + 5, 0, 0);
            laterDispatched = testutil::waitFor([] { return unicodeMessages.load() == 2; });
        }
        SetEvent(ends.get());
    });
    bool started = false;
    EXPECT_EQ(Executor::ExecProcessWithAtlMessageLoop(helper(), "wait=" + release + " exit=5", 0, &started), 5u);
    later.join();
    EXPECT_TRUE(started);
    EXPECT_TRUE(laterDispatched) << "the message posted while the child ran was not dispatched";
    EXPECT_EQ(unicodeMessages.load(), 2);
    EXPECT_EQ(ansiMessages.load(), 1);
    // The quit message was taken and dropped, and the child ran to its end.
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_NE(childLog().find("ended"), std::string::npos);
    DestroyWindow(wide);
    DestroyWindow(narrow);
}

// What the wait peeked is gone by the time it takes it: a message hook
// stands for whatever takes it first (a sent message's handler running a
// loop of its own, a filter that hides it), and sets the object the wait is
// for meanwhile.
const UINT kTakenMessage = WM_APP + 6;
HWND gPeekedWindow = nullptr;
HANDLE gSetWhenPeeked = nullptr;
LRESULT CALLBACK takeWhatIsPeeked(int code, WPARAM removal, LPARAM lParam) {
    const MSG* peeked = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && removal == PM_NOREMOVE && gSetWhenPeeked && peeked->hwnd == gPeekedWindow &&
        peeked->message == kTakenMessage) {
        const HANDLE object = gSetWhenPeeked;
        gSetWhenPeeked = nullptr;
        MSG taken;
        PeekMessageW(&taken, gPeekedWindow, kTakenMessage, kTakenMessage, PM_REMOVE);
        SetEvent(object);
    }
    return CallNextHookEx(nullptr, code, removal, lParam);
}

TEST(MessageWait, WaitDispatchingMessages_PeekedMessageGoneMeanwhileStillEndsTheWait) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = L"TdsPeekedW";
    RegisterClassW(&windowClass);
    const ScopedWin32Handle object(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_NE(object.get(), nullptr);
    std::atomic<DWORD> waiterId{0};
    std::atomic<bool> returned{false};
    bool hooked = false;
    std::thread waiter([&] {
        const HWND window = CreateWindowW(L"TdsPeekedW", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr,
                                          nullptr);
        const HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, takeWhatIsPeeked, nullptr, GetCurrentThreadId());
        hooked = window && hook;
        gPeekedWindow = window;
        gSetWhenPeeked = object.get();
        PostMessageW(window, kTakenMessage, 0, 0);
        waiterId = GetCurrentThreadId();
        WaitDispatchingMessages(object.get(), QuitMessage::Drop);
        returned = true;
        UnhookWindowsHookEx(hook);
        DestroyWindow(window);
    });
    const bool ended = testutil::waitFor([&] { return returned.load(); });
    if (!ended) {
        // The wait blocks in the queue: a message of its own lets it out.
        PostThreadMessageW(waiterId.load(), WM_NULL, 0, 0);
    }
    waiter.join();
    ASSERT_TRUE(hooked);
    EXPECT_EQ(WaitForSingleObject(object.get(), 0), WAIT_OBJECT_0) << "the hook never saw the peeked message";
    EXPECT_TRUE(ended) << "the wait blocked in the message queue while its object was set";
}

// A message posted between the peek and the take: PeekMessage hands out
// posted messages before timer messages, so one posted while the wait looks
// at a timer's WM_TIMER is first in the queue when the wait takes. The
// message hook posts it the moment the wait peeks the timer, and what each
// window, and the thread's timer procedure, got is written down in order.
enum class PeekedTimer { OfTheAWindow, OfTheThread };
enum class RacesIn { CharacterForTheWWindow, Quit };

struct Race {
    HWND wide = nullptr;
    HWND narrow = nullptr;
    HWND peekedWindow = nullptr;
    RacesIn racesIn = RacesIn::Quit;
    wchar_t character = 0;
    bool raced = false;
    std::vector<std::string> dispatched;
    size_t expected = 0;
    HANDLE done = nullptr;
};
Race* gRace = nullptr;

void recordDispatched(const std::string& what) {
    gRace->dispatched.push_back(what);
    if (gRace->dispatched.size() == gRace->expected)
        SetEvent(gRace->done);
}

std::string characterText(WPARAM character) {
    char text[32];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(character));
    return text;
}

LRESULT CALLBACK raceProcW(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_CHAR && gRace) {
        recordDispatched("W window: character " + characterText(wp));
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}
LRESULT CALLBACK raceProcA(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_TIMER && gRace) {
        KillTimer(w, wp);
        recordDispatched("A window: timer");
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}
void CALLBACK raceThreadTimer(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    if (gRace)
        recordDispatched("thread: timer");
}
LRESULT CALLBACK raceInWhenPeeked(int code, WPARAM removal, LPARAM lParam) {
    const MSG* peeked = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && removal == PM_NOREMOVE && gRace && !gRace->raced && peeked->message == WM_TIMER &&
        peeked->hwnd == gRace->peekedWindow) {
        gRace->raced = true;
        if (gRace->racesIn == RacesIn::CharacterForTheWWindow)
            PostMessageW(gRace->wide, WM_CHAR, gRace->character, 0);
        else
            PostQuitMessage(42);
    }
    return CallNextHookEx(nullptr, code, removal, lParam);
}

// A character that the ANSI code page has no exact form for (U+0416 under
// code page 1252; U+4E2D for a Cyrillic one), or 0.
wchar_t characterOutsideTheCodePage() {
    for (const wchar_t candidate : {L'\x0416', L'\x4E2D'}) {
        char bytes[8];
        BOOL usedDefault = FALSE;
        if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &candidate, 1, bytes, sizeof bytes, nullptr,
                                &usedDefault) > 0 &&
            usedDefault)
            return candidate;
    }
    return 0;
}

TEST(MessageWait, WaitDispatchingMessages_MessagePostedBetweenPeekAndTake) {
    const wchar_t character = characterOutsideTheCodePage();
    ASSERT_NE(character, 0) << "code page " << GetACP() << " has both characters";
    const std::string got = "W window: character " + characterText(character);
    const struct {
        const char* name;
        PeekedTimer peeked;
        RacesIn racesIn;
        QuitMessage quit;
        std::vector<std::string> dispatched;
        // The quit code left for the caller's loop, -1 for none.
        int quitLeft;
    } cases[] = {
        {"a W window's character, the A window's timer peeked", PeekedTimer::OfTheAWindow,
         RacesIn::CharacterForTheWWindow, QuitMessage::Drop, {"A window: timer", got}, -1},
        // A message without a window is taken by its number: the character
        // posted meanwhile waits its turn.
        {"a W window's character, the thread's timer peeked", PeekedTimer::OfTheThread,
         RacesIn::CharacterForTheWWindow, QuitMessage::Drop, {"thread: timer", got}, -1},
        // The take that filters for the timer gets the quit instead.
        {"the quit, kept for the caller", PeekedTimer::OfTheAWindow, RacesIn::Quit, QuitMessage::KeepForTheCaller,
         {"A window: timer"}, 42},
        {"the quit, dropped", PeekedTimer::OfTheAWindow, RacesIn::Quit, QuitMessage::Drop, {"A window: timer"}, -1},
    };
    registerWideAndNarrowClasses(raceProcW, L"TdsRaceW", raceProcA, "TdsRaceA");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedWin32Handle done(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        ASSERT_NE(done.get(), nullptr);
        Race race;
        race.racesIn = c.racesIn;
        race.character = character;
        race.expected = c.dispatched.size();
        race.done = done.get();
        bool ready = false;
        int quitLeft = -1;
        testutil::callOnThreadOrEndTest(
            [&] {
                race.wide = CreateWindowW(L"TdsRaceW", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
                race.narrow = CreateWindowA("TdsRaceA", "", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
                const HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, raceInWhenPeeked, nullptr, GetCurrentThreadId());
                race.peekedWindow = c.peeked == PeekedTimer::OfTheAWindow ? race.narrow : nullptr;
                const UINT_PTR timer = c.peeked == PeekedTimer::OfTheAWindow
                                           ? SetTimer(race.narrow, 1, USER_TIMER_MINIMUM, nullptr)
                                           : SetTimer(nullptr, 0, USER_TIMER_MINIMUM, raceThreadTimer);
                ready = race.wide && IsWindowUnicode(race.wide) && race.narrow && !IsWindowUnicode(race.narrow) &&
                        hook && timer;
                if (ready) {
                    gRace = &race;
                    WaitDispatchingMessages(done.get(), c.quit);
                    gRace = nullptr;
                    MSG msg;
                    if (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
                        quitLeft = static_cast<int>(msg.wParam);
                }
                if (hook)
                    UnhookWindowsHookEx(hook);
                DestroyWindow(race.wide);
                DestroyWindow(race.narrow);
            },
            "the message wait did not return");
        ASSERT_TRUE(ready);
        EXPECT_TRUE(race.raced) << "the hook never saw the timer peeked";
        EXPECT_EQ(race.dispatched, c.dispatched);
        EXPECT_EQ(quitLeft, c.quitLeft);
    }
}

const char kShellHelper[] = "tds_link_shell_helper.exe";

// The access list of the shortcut folder, as Windows would keep it: only
// administrators and SYSTEM write there, users read the shortcut. A folder
// made gets Administrators as its owner too; one found keeps its owner and
// gets the list alone.
const char kExpectedFolderSddl[] = "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FRFX;;;BU)";
const char kExpectedListSddl[] = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FRFX;;;BU)";

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Ends the stand-in shells that this process started and left running.
void endStayingShells() { testutil::endProcessesNamed(kShellHelper, GetCurrentProcessId()); }

// The shell is the stand-in that reads the shortcut and logs what it holds;
// the common data folder is one of the test's own. Wine keeps no owners or
// access lists, so the test says through the security seam who owns a folder
// found there and what its list allows; the list the folders get is what the
// code tells it sets. Links are real Unix links, which Wine follows without
// removing them as links; where a case stands for Windows, the seams of a
// handle's facts and of its removal show a link as Windows does and remove
// it as itself.
class DesktopUserTest : public ExecutorTest {
protected:
    void SetUp() override {
        CreateDirectoryA(dataDir_.c_str(), nullptr);
        installHooks();
    }
    void TearDown() override {
        endStayingShells();
        desktop_user_launch_internal::removePendingDesktopUserShortcut();
        TearDownSeams();
        for (const std::string& link : plantedLinks_)
            testutil::removeUnixSymlink(link);
        ExecutorTest::TearDown();
    }
    // The stand-in shell, the test's own data folder and times, and a shell
    // of this session.
    desktop_user_launch_internal::DesktopUserHooks standInHooks() const {
        desktop_user_launch_internal::DesktopUserHooks hooks = testutil::withSessionShell();
        const std::string data = dataDir_;
        hooks.shellProgram = [] { return besideExe(kShellHelper); };
        hooks.commonAppDataDir = [data] { return data; };
        hooks.shellWaitMs = shellWaitMs_;
        hooks.shellOpenGraceMs = graceMs_;
        return hooks;
    }
    void installHooks() {
        desktop_user_launch_internal::setDesktopUserHooksForTesting(standInHooks());
        // A folder made by an elevated administrator belongs to
        // Administrators (an earlier version's carries the inherited list,
        // which lets users add files); one made by a standard user to that
        // user, who may change its list at will.
        admin_access_internal::setSecurityQueryForTesting([this](HANDLE, SE_OBJECT_TYPE, PSECURITY_DESCRIPTOR* out) {
            const std::string sddl = "O:" + owner_ + "D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)" +
                                     "(A;CI;0x100006;;;BU)";
            return ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, out, nullptr)
                       ? static_cast<DWORD>(ERROR_SUCCESS)
                       : GetLastError();
        });
        held_folders_internal::setProtectionObserverForTesting([this](const std::string& path, const std::string& sddl) {
            secured_.push_back(path + " " + sddl);
        });
    }
    void TearDownSeams() {
        admin_access_internal::setSecurityQueryForTesting(nullptr);
        held_folders_internal::setProtectionObserverForTesting(nullptr);
        held_folders_internal::setFileFactsHookForTesting(nullptr);
        relative_files_internal::setRemovalHookForTesting(nullptr);
    }
    // From here on, a handle opened on a link at path (Wine gives one on its
    // target) shows as the link itself, and its removal removes the link
    // alone, as Windows does with FILE_FLAG_OPEN_REPARSE_POINT.
    void actAsWindowsFor(const std::string& path, const std::string& target) {
        windowsLinks_[lower(finalPathOf(target))] = path;
        held_folders_internal::setFileFactsHookForTesting([this](HANDLE handle, BY_HANDLE_FILE_INFORMATION* facts) {
            if (!GetFileInformationByHandle(handle, facts))
                return FALSE;
            if (windowsLinks_.count(lower(finalPathOf(handle))))
                facts->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
            return TRUE;
        });
        relative_files_internal::setRemovalHookForTesting([this](const relative_files::Entry& entry, bool readOnly) {
            const auto link = windowsLinks_.find(lower(finalPathOf(entry.handle)));
            if (link != windowsLinks_.end()) {
                const std::string at = link->second;
                windowsLinks_.erase(link);
                return testutil::removeUnixSymlink(at) ? static_cast<DWORD>(ERROR_SUCCESS)
                                                       : static_cast<DWORD>(ERROR_ACCESS_DENIED);
            }
            return relative_files_internal::systemRemove(entry, readOnly);
        });
    }
    static std::string finalPathOf(HANDLE handle) {
        char buffer[1024] = {};
        const DWORD n = GetFinalPathNameByHandleA(handle, buffer, sizeof buffer, FILE_NAME_NORMALIZED);
        return n > 0 && n < sizeof buffer ? buffer : "";
    }
    static std::string finalPathOf(const std::string& path) {
        const ScopedWin32Handle handle(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return finalPathOf(handle.get());
    }
    // What the stand-in shell logs for a shortcut to the helper with args:
    // its own command line, then the target and arguments it read.
    std::string shellEntry(const std::string& args) const {
        return "\"" + besideExe(kShellHelper) + "\" \"" + linkPath_ + "\"\n" + helper() + "\n" + args + "\n";
    }
    // Waits until the shells' log is exactly expected.
    ::testing::AssertionResult shellLogBecomes(const std::string& expected) const {
        if (testutil::waitFor([&] { return childLog() == expected; }, testutil::kDeadlineMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the shells logged \"" << childLog() << "\", not \"" << expected
                                             << "\"";
    }
    // Waits until the shells' log holds part.
    ::testing::AssertionResult shellLogHas(const std::string& part) const {
        if (testutil::waitFor([&] { return childLog().find(part) != std::string::npos; }, testutil::kDeadlineMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the shells logged \"" << childLog() << "\", without \"" << part
                                             << "\"";
    }

    std::string dataDir_ = dir_.file("All Users Data");
    std::string parent_ = dataDir_ + "\\Quorvane";
    std::string folder_ = parent_ + "\\tmpinstall";
    std::string linkPath_ = folder_ + "\\tolvatmp.lnk";
    std::string owner_ = "S-1-5-21-1004336348-1177238915-682003330-1001";  // a standard user
    std::vector<std::string> secured_;
    // Links planted by the test (removed at its end), and those that stand
    // for Windows' (by their target's final path).
    std::vector<std::string> plantedLinks_;
    std::map<std::string, std::string> windowsLinks_;
    // A shell that ends lets the call go on at once; one that is slow to start
    // on a busy machine must not be taken for one that stays.
    DWORD shellWaitMs_ = 60000;
    DWORD graceMs_ = 0;
};

TEST_F(DesktopUserTest, StartsThroughQuotedShortcutInAProtectedFolder) {
    bool started = false;
    // The shell's link object refuses (S_FALSE) a target that does not exist.
    EXPECT_EQ(Executor::ExecProcessAsDesktopUser(" " + helper() + "\t", "/x \"y z\"", &started), 0u);
    EXPECT_TRUE(started);
    EXPECT_TRUE(shellLogBecomes(shellEntry("/x \"y z\"")));
    // Both folders are made with the protected list, never the inherited one
    // that lets every user create entries.
    EXPECT_EQ(secured_, (std::vector<std::string>{parent_ + " " + kExpectedFolderSddl,
                                                  folder_ + " " + kExpectedFolderSddl}));
    // The shortcut stays for the shell until the next call or the end of the process.
    EXPECT_TRUE(testutil::fileExists(linkPath_));
    desktop_user_launch_internal::removePendingDesktopUserShortcut();
    EXPECT_FALSE(testutil::fileExists(linkPath_));
    EXPECT_FALSE(testutil::fileExists(folder_));
    EXPECT_TRUE(testutil::fileExists(parent_));
}

// A shortcut folder that is there before the call, as a user may have left it.
struct FoundFolderCase {
    const char* name;
    // Entries made before the call, relative to the Quorvane folder: a name
    // ending in a backslash is a folder, "name=text" a file with that text.
    std::vector<const char*> entries;
    // Unix links planted before the call, "at>target": at relative to the
    // Quorvane folder ("" for it), target relative to the data folder (its
    // "outside\\empty" is an empty folder, "outside\\full" one that holds
    // "victim.txt").
    std::vector<const char*> links;
    // Whether the links stand for Windows' links, which are shown and
    // removed as themselves; else they are what Wine makes of them.
    bool windowsLinks;
    const char* owner;
    // ERROR_SUCCESS: the program is started; else the error the call answers.
    DWORD error;
    // The security the folder gets (made again: kExpectedFolderSddl; kept,
    // its list set again: kExpectedListSddl), or null.
    const char* secured;
    std::vector<const char*> kept;
    std::vector<const char*> gone;
};

void PrintTo(const FoundFolderCase& c, std::ostream* os) { *os << c.name; }

class FoundFolderTest : public DesktopUserTest, public ::testing::WithParamInterface<FoundFolderCase> {};

TEST_P(FoundFolderTest, FolderIsOursOrRefused) {
    const FoundFolderCase& c = GetParam();
    CreateDirectoryA(parent_.c_str(), nullptr);
    CreateDirectoryA((dataDir_ + "\\outside").c_str(), nullptr);
    CreateDirectoryA((dataDir_ + "\\outside\\empty").c_str(), nullptr);
    CreateDirectoryA((dataDir_ + "\\outside\\full").c_str(), nullptr);
    ASSERT_TRUE(testutil::writeFileBytes(dataDir_ + "\\outside\\full\\victim.txt", "victim"));
    for (const char* entry : c.entries) {
        const std::string text = entry;
        const size_t equals = text.find('=');
        if (text.back() == '\\') {
            ASSERT_TRUE(CreateDirectoryA((parent_ + "\\" + text.substr(0, text.size() - 1)).c_str(), nullptr)) << text;
        } else {
            ASSERT_TRUE(testutil::writeFileBytes(parent_ + "\\" + text.substr(0, equals), text.substr(equals + 1)))
                << text;
        }
    }
    for (const char* link : c.links) {
        const std::string text = link;
        const std::string relative = text.substr(0, text.find('>'));
        const std::string at = relative.empty() ? parent_ : parent_ + "\\" + relative;
        const std::string target = dataDir_ + "\\" + text.substr(text.find('>') + 1);
        if (relative.empty())
            RemoveDirectoryA(parent_.c_str());
        ASSERT_TRUE(testutil::makeUnixSymlink(target, at)) << at;
        plantedLinks_.push_back(at);
        if (c.windowsLinks)
            actAsWindowsFor(at, target);
    }
    owner_ = c.owner;
    bool started = false;
    const DWORD result = Executor::ExecProcessAsDesktopUser(helper(), "/found", &started);
    EXPECT_EQ(result, c.error);
    if (c.error == ERROR_SUCCESS) {
        EXPECT_TRUE(started);
        // The shortcut read is the one this call wrote.
        EXPECT_TRUE(shellLogBecomes(shellEntry("/found")));
    } else {
        EXPECT_FALSE(started);
        EXPECT_EQ(childLog(), "");
    }
    EXPECT_EQ(secured_, c.secured ? std::vector<std::string>{folder_ + " " + c.secured} : std::vector<std::string>{});
    for (const char* entry : c.kept) {
        const std::string text = entry;
        const size_t equals = text.find('=');
        const std::string path = dataDir_ + "\\" + text.substr(0, equals);
        EXPECT_TRUE(testutil::fileExists(path)) << path;
        if (equals != std::string::npos) {
            EXPECT_EQ(testutil::readFileText(path), text.substr(equals + 1)) << path;
        }
    }
    for (const char* entry : c.gone)
        EXPECT_FALSE(testutil::fileExists(parent_ + "\\" + entry)) << entry;
    // Nothing is ever written or removed outside the folders.
    EXPECT_EQ(testutil::readFileText(dataDir_ + "\\outside\\full\\victim.txt"), "victim");
    EXPECT_FALSE(testutil::fileExists(dataDir_ + "\\outside\\full\\tolvatmp.lnk"));
    EXPECT_FALSE(testutil::fileExists(dataDir_ + "\\outside\\empty\\tolvatmp.lnk"));
    EXPECT_TRUE(testutil::fileExists(dataDir_ + "\\outside\\empty"));
}

const char kUser[] = "S-1-5-21-1004336348-1177238915-682003330-1001";
const char kAdministrators[] = "S-1-5-32-544";

INSTANTIATE_TEST_SUITE_P(
    Found, FoundFolderTest,
    ::testing::Values(
        // A mount point: removed as the link itself and made again; its
        // target keeps what it holds, and nothing is written there.
        FoundFolderCase{"MountPoint", {}, {"tmpinstall>outside\\empty"}, true, kAdministrators, ERROR_SUCCESS,
                        kExpectedFolderSddl, {}, {}},
        FoundFolderCase{"MountPointOverFiles", {}, {"tmpinstall>outside\\full"}, true, kAdministrators, ERROR_SUCCESS,
                        kExpectedFolderSddl, {"outside\\full\\victim.txt=victim"}, {}},
        // The same link as Wine shows it (a link it follows and cannot
        // remove as one): the call is refused and nothing is touched.
        FoundFolderCase{"FollowedLink", {}, {"tmpinstall>outside\\full"}, false, kAdministrators,
                        ERROR_CANT_ACCESS_FILE, nullptr, {"outside\\full\\victim.txt=victim"}, {}},
        FoundFolderCase{"FileInPlaceOfTheFolder", {"tmpinstall=planted"}, {}, false, kUser, ERROR_SUCCESS,
                        kExpectedFolderSddl, {}, {}},
        // Owned by a user: emptied (its own folders and links too, a link as
        // itself) and made again.
        FoundFolderCase{"OwnedByAUser",
                        {"tmpinstall\\", "tmpinstall\\tolvatmp.lnk=planted", "tmpinstall\\other.txt=x",
                         "tmpinstall\\sub\\", "tmpinstall\\sub\\deep.txt=x"},
                        {"tmpinstall\\sub\\away>outside\\full"},
                        true,
                        kUser,
                        ERROR_SUCCESS,
                        kExpectedFolderSddl,
                        {"outside\\full\\victim.txt=victim"},
                        {"tmpinstall\\other.txt", "tmpinstall\\sub"}},
        // A link inside a user's folder that cannot be removed as itself is
        // never followed: the files behind it stay, and so the folder cannot
        // be emptied.
        FoundFolderCase{"OwnedByAUserWithAFollowedLink",
                        {"tmpinstall\\"},
                        {"tmpinstall\\away>outside\\full"},
                        false,
                        kUser,
                        ERROR_CANT_ACCESS_FILE,
                        nullptr,
                        {"outside\\full\\victim.txt=victim"},
                        {}},
        // Ours: kept, its access list set again (it let users add files),
        // an old shortcut replaced.
        FoundFolderCase{"OwnedByAdministrators",
                        {"tmpinstall\\", "tmpinstall\\tolvatmp.lnk=planted", "tmpinstall\\other.txt=x"},
                        {},
                        false,
                        kAdministrators,
                        ERROR_SUCCESS,
                        kExpectedListSddl,
                        {"Quorvane\\tmpinstall\\other.txt=x"},
                        {}},
        FoundFolderCase{"OwnedBySystem", {"tmpinstall\\", "tmpinstall\\other.txt=x"}, {}, false, "S-1-5-18",
                        ERROR_SUCCESS, kExpectedListSddl, {"Quorvane\\tmpinstall\\other.txt=x"}, {}},
        FoundFolderCase{"OwnedByTrustedInstaller",
                        {"tmpinstall\\", "tmpinstall\\other.txt=x"},
                        {},
                        false,
                        "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                        ERROR_SUCCESS,
                        kExpectedListSddl,
                        {"Quorvane\\tmpinstall\\other.txt=x"},
                        {}},
        // The parent itself a link that cannot be removed as one: the folder
        // would be made elsewhere.
        FoundFolderCase{"ParentIsALink", {}, {">outside\\empty"}, false, kUser, ERROR_CANT_ACCESS_FILE, nullptr,
                        {}, {}}),
    [](const ::testing::TestParamInfo<FoundFolderCase>& info) { return std::string(info.param.name); });

// Where this session's shell does not run, explorer.exe would become the
// shell, with the elevated token: nothing is started or made, the shortcut
// that the last launch left goes with its folder, and the call answers the
// error in one line. Wine here gives no shell window and runs every process
// in one session, so the shell's window and the sessions come through the
// seams; one case asks Wine's own GetShellWindow.
struct NoShellCase {
    const char* name;
    // The shell window's process; an empty function asks the system.
    std::function<DWORD()> shellWindowProcess;
    // The session of the shell's process (this process's is the real one);
    // false fails the lookup with ERROR_INVALID_PARAMETER, as for a process
    // that has ended.
    std::function<bool(DWORD* session, DWORD own)> shellSession;
    DWORD error;
    // What the one line says after the program, before " failed with", given
    // this process's session.
    std::function<std::string(DWORD own)> line;
};

void PrintTo(const NoShellCase& c, std::ostream* os) { *os << c.name; }

// A process id that is none of this test's.
const DWORD kShellProcess = 0x7ff4;

class NoShellTest : public DesktopUserTest, public ::testing::WithParamInterface<NoShellCase> {};

TEST_P(NoShellTest, ExecProcessAsDesktopUser_StartsNothing) {
    const NoShellCase& c = GetParam();
    if (!c.shellWindowProcess && GetShellWindow())
        GTEST_SKIP() << "this Wine gives a shell window";
    const std::string startsFile = dir_.file("starts.log");
    testutil::ScopedEnvironment starts("TDS_LINK_SHELL_STARTS", startsFile);
    DWORD ownSession = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &ownSession));
    // A launch while the shell ran leaves its shortcut for the shell.
    ASSERT_EQ(Executor::ExecProcessAsDesktopUser(helper(), "/first", nullptr), 0u);
    ASSERT_TRUE(shellLogBecomes(shellEntry("/first")));
    ASSERT_TRUE(testutil::fileExists(linkPath_));

    desktop_user_launch_internal::DesktopUserHooks hooks = standInHooks();
    hooks.shellWindowProcess = c.shellWindowProcess;
    const std::function<bool(DWORD*, DWORD)> shellSession = c.shellSession;
    hooks.processSession = [shellSession](DWORD processId, DWORD* session) -> BOOL {
        DWORD own = 0;
        if (!ProcessIdToSessionId(GetCurrentProcessId(), &own))
            return FALSE;
        if (processId == GetCurrentProcessId()) {
            *session = own;
            return TRUE;
        }
        if (shellSession(session, own))
            return TRUE;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    };
    desktop_user_launch_internal::setDesktopUserHooksForTesting(hooks);
    secured_.clear();
    testutil::LogCapture log;
    bool started = true;
    EXPECT_EQ(Executor::ExecProcessAsDesktopUser(helper(), "/second", &started), c.error);
    EXPECT_TRUE(started) << "written, though no shell was run";
    const std::string logged = log.text();
    const std::string line = std::string("ERROR: ExecProcessAsDesktopUser: finding this session's shell to start ") +
                             helper() + " " + c.line(ownSession) + " failed with " + formatSystemError(c.error);
    EXPECT_NE(logged.find(line), std::string::npos) << logged;
    EXPECT_EQ(logged.find("ERROR:"), logged.rfind("ERROR:")) << "one failure, one line:\n" << logged;
    // Only the first launch's shell was ever started.
    EXPECT_EQ(testutil::readFileLines(startsFile).size(), 1u);
    EXPECT_EQ(childLog(), shellEntry("/first"));
    EXPECT_FALSE(testutil::fileExists(linkPath_));
    EXPECT_FALSE(testutil::fileExists(folder_));
    EXPECT_TRUE(secured_.empty()) << "a folder was made again";
}

INSTANTIATE_TEST_SUITE_P(
    Shells, NoShellTest,
    ::testing::Values(
        NoShellCase{"NoShellWindow", [] { return DWORD(0); }, [](DWORD*, DWORD) { return false; }, ERROR_NOT_FOUND,
                    [](DWORD) { return std::string("(GetShellWindow)"); }},
        NoShellCase{"ShellOfAnotherSession", [] { return kShellProcess; },
                    [](DWORD* session, DWORD own) {
                        *session = own + 1;
                        return true;
                    },
                    ERROR_NOT_FOUND,
                    [](DWORD own) {
                        return "(the shell's process 32756 is of session " + std::to_string(own + 1) + ", not " +
                               std::to_string(own) + ")";
                    }},
        NoShellCase{"ShellEndedMeanwhile", [] { return kShellProcess; }, [](DWORD*, DWORD) { return false; },
                    ERROR_INVALID_PARAMETER,
                    [](DWORD) { return std::string("(ProcessIdToSessionId of the shell's process 32756)"); }},
        // GetShellWindow itself, which answers no window under Wine here.
        NoShellCase{"SystemShellWindow", nullptr, [](DWORD*, DWORD) { return false; }, ERROR_NOT_FOUND,
                    [](DWORD) { return std::string("(GetShellWindow)"); }}),
    [](const ::testing::TestParamInfo<NoShellCase>& info) { return std::string(info.param.name); });

// What the launch starts runs with the token of the shell's process, never
// with the launcher's own: a shell that ends between the check and the
// start, or an id that has gone to another process, gives the user nothing
// more; a shell whose process cannot be opened gets nothing started. Wine
// gives every process the same user and starts a program with the caller's
// token whatever it is given, so the shell here is a process of the test's
// whose token's default access list carries a mark no token of this process
// has (an entry for Anonymous Logon), and the start with a token comes
// through its seam, which reads the mark and then starts the program.
const char kMarkedTokenSddl[] = "D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;OW)(A;;GR;;;AN)";

// Whether the token's default access list carries the mark.
bool carriesTheMark(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenDefaultDacl, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size ? size : 1);
    if (!GetTokenInformation(token, TokenDefaultDacl, buffer.data(), size, &size))
        return false;
    const PACL list = reinterpret_cast<TOKEN_DEFAULT_DACL*>(buffer.data())->DefaultDacl;
    PSID anonymous = nullptr;
    if (!list || !ConvertStringSidToSidA("AN", &anonymous))
        return false;
    bool marked = false;
    for (WORD i = 0; i < list->AceCount && !marked; ++i) {
        void* entry = nullptr;
        if (GetAce(list, i, &entry) && reinterpret_cast<ACE_HEADER*>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE)
            marked = EqualSid(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, anonymous) != FALSE;
    }
    LocalFree(anonymous);
    return marked;
}

// A process of the test that stands for the session's shell: this program
// waiting to be ended, started with a copy of this process's token that
// carries the mark.
class MarkedShell {
public:
    MarkedShell() {
        HANDLE own = nullptr;
        HANDLE copy = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &own))
            return;
        const ScopedWin32Handle ownToken(own);
        if (!DuplicateTokenEx(own, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, &copy))
            return;
        const ScopedWin32Handle marked(copy);
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kMarkedTokenSddl, SDDL_REVISION_1, &descriptor,
                                                                  nullptr))
            return;
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        TOKEN_DEFAULT_DACL list = {};
        const bool listed = GetSecurityDescriptorDacl(descriptor, &present, &list.DefaultDacl, &defaulted) &&
                            SetTokenInformation(copy, TokenDefaultDacl, &list, sizeof list);
        LocalFree(descriptor);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started = {};
        std::wstring command = L"\"" + testutil::selfPathWide() + L"\" --shell-stand-in";
        if (listed && carriesTheMark(copy) &&
            CreateProcessAsUserW(copy, nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &started)) {
            CloseHandle(started.hThread);
            process_.reset(started.hProcess);
            id_ = started.dwProcessId;
        }
    }
    ~MarkedShell() { end(); }
    MarkedShell(const MarkedShell&) = delete;
    MarkedShell& operator=(const MarkedShell&) = delete;

    // Whether it runs, with the mark on its own token as read from outside.
    bool ready() const {
        HANDLE token = nullptr;
        if (!process_.get() || !OpenProcessToken(process_.get(), TOKEN_QUERY, &token))
            return false;
        const ScopedWin32Handle held(token);
        return carriesTheMark(token);
    }
    DWORD id() const { return id_; }
    // Ends it and waits until it has; its process stays known by its id
    // while this object holds it.
    void end() const {
        if (!process_.get())
            return;
        TerminateProcess(process_.get(), 1);
        WaitForSingleObject(process_.get(), 5000);
    }

private:
    ScopedWin32Handle process_;
    DWORD id_ = 0;
};

struct ShellTokenCase {
    const char* name;
    // The shell ends right after its session was looked up: after the check,
    // before the start.
    bool shellEndsAfterTheCheck;
    // Opening the shell's process is refused as Windows refuses it where its
    // list does not let this token in.
    bool openRefused;
    // A second look at the shell's window finds another process's.
    bool windowMovesOn;
    DWORD error;
    // What the one line says after "to start <program> ", before " failed
    // with"; empty when nothing is refused.
    const char* line;
};

void PrintTo(const ShellTokenCase& c, std::ostream* os) { *os << c.name; }

class ShellTokenTest : public DesktopUserTest, public ::testing::WithParamInterface<ShellTokenCase> {};

TEST_P(ShellTokenTest, ExecProcessAsDesktopUser_StartsOnlyWithTheShellsToken) {
    const ShellTokenCase& c = GetParam();
    MarkedShell shell;
    ASSERT_TRUE(shell.ready()) << "no process with a marked token could be started";
    const DWORD shellId = shell.id();
    const std::string startsFile = dir_.file("starts.log");
    testutil::ScopedEnvironment starts("TDS_LINK_SHELL_STARTS", startsFile);

    desktop_user_launch_internal::DesktopUserHooks hooks = standInHooks();
    std::atomic<int> windowLooks{0};
    const bool moves = c.windowMovesOn;
    hooks.shellWindowProcess = [shellId, moves, &windowLooks] {
        return ++windowLooks > 1 && moves ? kShellProcess : shellId;
    };
    const bool ends = c.shellEndsAfterTheCheck;
    MarkedShell* ending = &shell;
    hooks.processSession = [ends, shellId, ending](DWORD processId, DWORD* session) -> BOOL {
        if (!ProcessIdToSessionId(GetCurrentProcessId(), session))
            return FALSE;
        if (ends && processId == shellId)
            ending->end();
        return TRUE;
    };
    if (c.openRefused) {
        hooks.openShellProcess = [](DWORD) -> HANDLE {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        };
    }
    desktop_user_launch_internal::setDesktopUserHooksForTesting(hooks);
    std::mutex lock;
    std::vector<bool> marks;
    executor_internal::setStartWithTokenHookForTesting(
        [&](HANDLE token, const std::wstring& application, std::wstring& commandLine, const std::wstring& folder,
            STARTUPINFOW* startup, PROCESS_INFORMATION* process) -> BOOL {
            {
                std::lock_guard<std::mutex> guard(lock);
                marks.push_back(carriesTheMark(token));
            }
            return CreateProcessWithTokenW(token, LOGON_WITH_PROFILE, application.c_str(), &commandLine[0], 0,
                                           nullptr, folder.empty() ? nullptr : folder.c_str(), startup, process);
        });
    testutil::LogCapture log;
    bool started = false;
    const DWORD result = Executor::ExecProcessAsDesktopUser(helper(), "/marked", &started);
    executor_internal::setStartWithTokenHookForTesting(nullptr);

    EXPECT_EQ(result, c.error);
    const std::string logged = log.text();
    const std::lock_guard<std::mutex> guard(lock);
    if (c.error == ERROR_SUCCESS) {
        EXPECT_TRUE(started);
        EXPECT_TRUE(shellLogBecomes(shellEntry("/marked")));
        EXPECT_EQ(marks, std::vector<bool>{true}) << "the shell program started with another token than the shell's";
        EXPECT_EQ(logged.find("ERROR:"), std::string::npos) << logged;
    } else {
        const std::string line = "ERROR: ExecProcessAsDesktopUser: taking the token of the shell's process " +
                                 std::to_string(shellId) + " to start " + helper() + " " + c.line + " failed with " +
                                 formatSystemError(c.error);
        EXPECT_NE(logged.find(line), std::string::npos) << logged;
        EXPECT_EQ(logged.find("ERROR:"), logged.rfind("ERROR:")) << "one failure, one line:\n" << logged;
        EXPECT_TRUE(marks.empty());
        EXPECT_FALSE(testutil::fileExists(linkPath_));
    }
    // Whatever the stand-in shell program ran, it ran through the start
    // with the shell's token.
    EXPECT_EQ(testutil::readFileLines(startsFile).size(), marks.size());
}

INSTANTIATE_TEST_SUITE_P(
    Shells, ShellTokenTest,
    ::testing::Values(
        ShellTokenCase{"ShellRuns", false, false, false, ERROR_SUCCESS, ""},
        // Its process is held from the open on, and its token taken then;
        // the shell program becomes the shell with the user's token.
        ShellTokenCase{"ShellEndsBetweenTheCheckAndTheStart", true, false, false, ERROR_SUCCESS, ""},
        ShellTokenCase{"ShellProcessCannotBeOpened", false, true, false, ERROR_ACCESS_DENIED, "(OpenProcess)"},
        // The id found with the window may have gone to another process
        // before it was opened.
        ShellTokenCase{"ShellWindowOfAnotherProcessOnceOpened", false, false, true, ERROR_NOT_FOUND,
                       "(the shell's window is now of process 32756)"}),
    [](const ::testing::TestParamInfo<ShellTokenCase>& info) { return std::string(info.param.name); });

// The system's own attribute and owner queries: Wine names the current user
// as the owner of every file, as Windows does for a folder that a standard
// user made, so a folder found there is never taken for ours.
TEST_F(DesktopUserTest, FoundFolder_SystemQueries_MadeAgain) {
    admin_access_internal::setSecurityQueryForTesting(nullptr);
    ASSERT_TRUE(CreateDirectoryA(parent_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
    ASSERT_TRUE(testutil::writeFileBytes(linkPath_, "planted"));
    ASSERT_TRUE(testutil::writeFileBytes(folder_ + "\\other.txt", "x"));
    EXPECT_EQ(Executor::ExecProcessAsDesktopUser(helper(), "/again", nullptr), 0u);
    EXPECT_TRUE(shellLogBecomes(shellEntry("/again")));
    EXPECT_EQ(secured_, std::vector<std::string>{folder_ + " " + kExpectedFolderSddl});
    EXPECT_FALSE(testutil::fileExists(folder_ + "\\other.txt"));
}

// An explorer.exe that does not end (one slow to hand the shortcut over, or
// one that took the place of a shell that ended right after the check): the
// call returns after its bound, leaves it running and the shortcut in place
// for it.
TEST_F(DesktopUserTest, ShellThatNeverEnds_ReturnsAfterTheBound) {
    shellWaitMs_ = 3000;
    installHooks();
    testutil::ScopedEnvironment stay("TDS_LINK_SHELL_STAY", "1");
    testutil::LogCapture log;
    DWORD result = 1;
    bool started = false;
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const DWORD begin = GetTickCount();
    DWORD elapsed = 0;
    std::thread call([&] {
        result = Executor::ExecProcessAsDesktopUser(helper(), "/stay", &started);
        elapsed = GetTickCount() - begin;
        SetEvent(done);
    });
    const bool returned = WaitForSingleObject(done, shellWaitMs_ + testutil::kDeadlineMs) == WAIT_OBJECT_0;
    EXPECT_TRUE(returned) << "still waiting for the shell";
    const bool shellRunning = childOfUsRunning(kShellHelper);
    const bool linkThere = testutil::fileExists(linkPath_);
    if (!returned)
        endStayingShells();
    call.join();
    CloseHandle(done);
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(started);
    EXPECT_GE(elapsed + 100, shellWaitMs_);
    EXPECT_TRUE(shellRunning);
    EXPECT_TRUE(linkThere);
    EXPECT_TRUE(shellLogHas(helper() + "\n/stay\n"));
    EXPECT_TRUE(log.contains("INFO: ExecProcessAsDesktopUser: the shell did not end within 3000 ms; the shortcut stays for it\r\n"));
}

// The running shell opens the shortcut after the explorer.exe started for it
// has ended: the shortcut stays, and the next call takes it away only after
// the shell's time to open it.
TEST_F(DesktopUserTest, NextCallRemovesTheShortcutAfterTheShellsTime) {
    graceMs_ = 2000;
    installHooks();
    EXPECT_EQ(Executor::ExecProcessAsDesktopUser(helper(), "/first", nullptr), 0u);
    const DWORD firstEnded = GetTickCount();
    EXPECT_TRUE(testutil::fileExists(linkPath_));
    EXPECT_EQ(Executor::ExecProcessAsDesktopUser(helper(), "/second", nullptr), 0u);
    EXPECT_GE(GetTickCount() - firstEnded + 50, graceMs_);
    EXPECT_TRUE(shellLogHas(helper() + "\n/second\n"));
    EXPECT_TRUE(testutil::fileExists(linkPath_));

    // A next call that makes no shortcut of its own still takes the last one away.
    desktop_user_launch_internal::DesktopUserHooks failing = standInHooks();
    failing.createShellLink = [](IShellLinkA** out) {
        *out = nullptr;
        SetLastError(ERROR_ACCESS_DENIED);
        return E_ACCESSDENIED;
    };
    desktop_user_launch_internal::setDesktopUserHooksForTesting(failing);
    EXPECT_EQ(Executor::ExecProcessAsDesktopUser(helper(), "/third", nullptr), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(testutil::fileExists(linkPath_));
    EXPECT_FALSE(testutil::fileExists(folder_));
}

// The process that made the shortcut removes it when it ends, after the
// shell's time to open it.
TEST_F(DesktopUserTest, ProcessEndRemovesTheShortcut) {
    const DWORD begin = GetTickCount();
    const testutil::ProcessResult run =
        testutil::runProcess(testutil::quote(testutil::selfPath()) + " --desktop-user-child " + testutil::quote(dataDir_),
                             60000);
    const DWORD elapsed = GetTickCount() - begin;
    EXPECT_EQ(run.exitCode, 0u) << "1: the call failed; 2: no shortcut right after the call";
    EXPECT_TRUE(shellLogHas(helper() + "\n/child\n"));
    EXPECT_GE(elapsed, 1500u);
    EXPECT_FALSE(testutil::fileExists(linkPath_));
    EXPECT_FALSE(testutil::fileExists(folder_));
}

// The process ends (main returns) while another thread's launch waits for a
// shell that stays: the end of the process lets that launch finish, then
// removes its shortcut after the shell's time to open it.
TEST_F(DesktopUserTest, ProcessEndWithALaunchInFlightRemovesItsShortcutAfterIt) {
    testutil::ChildProcess child;
    ASSERT_TRUE(child.start(testutil::quote(testutil::selfPath()) + " --desktop-user-in-flight " +
                                testutil::quote(dataDir_),
                            {{"TDS_LINK_SHELL_STAY", "1"}}));
    const bool ended = child.wait(120000);
    // The shell it left (one that stayed, as explorer.exe may).
    testutil::endProcessesNamed(kShellHelper, child.pid());
    ASSERT_TRUE(ended) << "the process did not end";
    EXPECT_EQ(child.exitCode(), 0u) << "3: the shell never read the shortcut; 2: no shortcut while the launch ran";
    EXPECT_TRUE(shellLogBecomes(shellEntry("/inflight")));
    EXPECT_FALSE(testutil::fileExists(linkPath_));
    EXPECT_FALSE(testutil::fileExists(folder_));
}

// A window procedure that opens a second link as the desktop user while
// its thread waits for the first one, and a message that, posted after the
// link's, tells that it has been handled.
struct NestedLink {
    std::atomic<bool> entered{false};
    std::atomic<bool> probed{false};
    DWORD result = 1;
    bool started = false;
};
NestedLink* nestedLink = nullptr;
const UINT kOpenSecondLink = WM_APP + 7;
const UINT kProbe = WM_APP + 8;

LRESULT CALLBACK linkWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == kOpenSecondLink && nestedLink) {
        nestedLink->entered = true;
        nestedLink->result = Executor::ExecProcessAsDesktopUser(helper(), "/second", &nestedLink->started);
        return 0;
    }
    if (m == kProbe && nestedLink) {
        nestedLink->probed = true;
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

// A window's thread that opens a link as the desktop user keeps answering
// its messages while the shell runs; a second link clicked meanwhile (a call
// from the window's procedure, nested in the first) waits behind the first,
// and each shell reads its own shortcut. A quit message that came meanwhile
// is left for the thread's own loop.
TEST_F(DesktopUserTest, WaitingThreadKeepsAnsweringAndASecondCallQueuesBehind) {
    testutil::ScopedEnvironment stay("TDS_LINK_SHELL_STAY", "1");
    const std::string startsFile = dir_.file("starts.log");
    testutil::ScopedEnvironment starts("TDS_LINK_SHELL_STARTS", startsFile);
    const auto shellsStarted = [&] { return testutil::readFileLines(startsFile).size(); };
    // The folders are the ones an elevated launcher makes, the
    // administrators' own: a launch that found them in use would go on.
    owner_ = kAdministrators;
    graceMs_ = 300;
    installHooks();
    NestedLink nested;
    nestedLink = &nested;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = linkWindowProc;
    wc.lpszClassName = "TdsLinkWindow";
    RegisterClassA(&wc);
    std::atomic<HWND> window{nullptr};
    DWORD firstResult = 1;
    bool firstStarted = false;
    bool quitKept = false;
    WPARAM quitCode = 0;
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread caller([&] {
        HWND w = CreateWindowA("TdsLinkWindow", "", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
        window = w;
        firstResult = Executor::ExecProcessAsDesktopUser(helper(), "/first", &firstStarted);
        MSG msg;
        quitKept = PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
        quitCode = quitKept ? msg.wParam : 0;
        DestroyWindow(w);
        SetEvent(done);
    });
    ASSERT_TRUE(testutil::waitFor([&] { return window.load() != nullptr; }));
    const HWND w = window.load();
    // The first shell has read its shortcut and stays: the call waits for it.
    EXPECT_TRUE(shellLogBecomes(shellEntry("/first")));
    DWORD_PTR answer = 0;
    const bool answered = SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_NORMAL, testutil::kDeadlineMs, &answer) != 0;
    // The second link, then the probe: the probe is handled once the second
    // call waits, dispatching, for its launch, which it has queued by then.
    PostMessageA(w, kOpenSecondLink, 0, 0);
    PostMessageA(w, kProbe, 0, 0);
    const bool probed = testutil::waitFor([&] { return nested.probed.load(); });
    // Whatever the second launch would start while the first shell runs, it
    // would have started by now.
    const size_t startedWhileFirstRuns = shellsStarted();
    PostThreadMessageA(GetWindowThreadProcessId(w, nullptr), WM_QUIT, 42, 0);
    endStayingShells();
    EXPECT_TRUE(shellLogBecomes(shellEntry("/first") + shellEntry("/second")));
    endStayingShells();
    const bool returned = WaitForSingleObject(done, testutil::kDeadlineMs) == WAIT_OBJECT_0;
    if (!returned)
        endStayingShells();
    caller.join();
    CloseHandle(done);
    nestedLink = nullptr;
    EXPECT_TRUE(answered) << "the waiting thread did not answer";
    EXPECT_TRUE(nested.entered.load()) << "the second link was never opened";
    EXPECT_TRUE(probed) << "the waiting thread did not handle the message after the second link";
    EXPECT_EQ(startedWhileFirstRuns, 1u) << "the second launch began while the first shell ran";
    EXPECT_EQ(shellsStarted(), 2u);
    ASSERT_TRUE(returned) << "the first call did not return";
    EXPECT_EQ(firstResult, 0u);
    EXPECT_TRUE(firstStarted);
    EXPECT_EQ(nested.result, 0u);
    EXPECT_TRUE(nested.started);
    EXPECT_TRUE(quitKept);
    EXPECT_EQ(quitCode, 42u);
}

// Whatever throws on the launch thread (here the removal of the shortcut
// that the last launch left) fails that launch alone: its caller is told
// so, and the thread serves the next launch.
TEST_F(DesktopUserTest, LaunchThatThrowsOnTheWay_FailsAloneAndTheThreadServesOn) {
    EXPECT_EQ(Executor::ExecProcessAsDesktopUser(helper(), "/first", nullptr), 0u);
    ASSERT_TRUE(shellLogBecomes(shellEntry("/first")));
    relative_files_internal::setRemovalHookForTesting(
        [](const relative_files::Entry&, bool) -> DWORD { throw std::runtime_error("the removal broke down"); });
    testutil::LogCapture log;
    DWORD second = 0;
    // Were the launch thread gone, nobody would ever serve the call.
    testutil::callOnThreadOrEndTest(
        [&] { second = Executor::ExecProcessAsDesktopUser(helper(), "/second", nullptr); },
        "the launch was never served");
    relative_files_internal::setRemovalHookForTesting(nullptr);
    EXPECT_EQ(second, static_cast<DWORD>(ERROR_FUNCTION_FAILED));
    EXPECT_TRUE(log.contains("ERROR: ExecProcessAsDesktopUser: the removal broke down\r\n")) << log.text();
    EXPECT_EQ(Executor::ExecProcessAsDesktopUser(helper(), "/third", nullptr), 0u);
    EXPECT_TRUE(shellLogBecomes(shellEntry("/first") + shellEntry("/third")));
}

// A removal of the shortcut or of its folder that fails is one line in the
// log, with the path; a shortcut that stays keeps its folder.
TEST_F(DesktopUserTest, RemovalThatFails_IsOneLineWithThePath) {
    const struct {
        const char* name;
        const char* failing;  // "link" or "folder"
        const char* line;     // before " failed with system error 32 ("
        bool linkKept;
        bool folderKept;
    } cases[] = {
        {"the shortcut", "link", "removing the temporary shortcut", true, true},
        {"its folder", "folder", "removing the folder", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Executor::ExecProcessAsDesktopUser(helper(), "/stays", nullptr), 0u);
        const std::string failing = std::string(c.failing) == "link" ? linkPath_ : folder_;
        const std::string failingFinal = lower(finalPathOf(failing));
        relative_files_internal::setRemovalHookForTesting(
            [failingFinal](const relative_files::Entry& entry, bool readOnly) -> DWORD {
                if (lower(finalPathOf(entry.handle)) == failingFinal)
                    return ERROR_SHARING_VIOLATION;
                return relative_files_internal::systemRemove(entry, readOnly);
            });
        std::string logged;
        {
            testutil::LogCapture log;
            desktop_user_launch_internal::removePendingDesktopUserShortcut();
            logged = log.text();
        }
        relative_files_internal::setRemovalHookForTesting(nullptr);
        const std::string line =
            std::string("ERROR: ExecProcessAsDesktopUser: ") + c.line + " " + failing + " failed with system error 32 (";
        EXPECT_NE(logged.find(line), std::string::npos) << logged;
        EXPECT_EQ(logged.find("ERROR:"), logged.rfind("ERROR:")) << "one failure, one line:\n" << logged;
        EXPECT_EQ(testutil::fileExists(linkPath_), c.linkKept);
        EXPECT_EQ(testutil::fileExists(folder_), c.folderKept);
        ASSERT_TRUE(shellLogHas(helper() + "\n/stays\n"));
        // The next launch finds what stayed, and makes the folder anew.
        endStayingShells();
        DeleteFileA(linkPath_.c_str());
        RemoveDirectoryA(folder_.c_str());
    }
}

// The process ends (main returns) with the last shortcut left for the shell,
// and its removal throws: the end of the process goes on, and says so once.
TEST_F(DesktopUserTest, ProcessEndWhoseRemovalThrows_EndsNormally) {
    const std::string childLogFile = dir_.file("child-tusched.log");
    const testutil::ProcessResult run = testutil::runProcess(testutil::quote(testutil::selfPath()) +
                                                                 " --desktop-user-removal-throws " +
                                                                 testutil::quote(dataDir_) + " " +
                                                                 testutil::quote(childLogFile),
                                                             testutil::kDeadlineMs);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u) << "1: the call failed; 3: the exception ended the process (std::terminate)";
    EXPECT_TRUE(shellLogHas(helper() + "\n/child\n"));
    const std::string logged = testutil::readFileText(childLogFile);
    EXPECT_NE(logged.find("the removal broke down at the end"), std::string::npos) << logged;
}

// Launches still queued when the process ends get one bound all together,
// not one each: here ten launches, each a second after the last one's
// shell, against a bound of seven seconds (the wait for the shell, twice
// the shell's time and the slack).
TEST_F(DesktopUserTest, ProcessEndWaitsForTheQueueWithinOneBound) {
    const std::string childLogFile = dir_.file("child-tusched.log");
    const testutil::ProcessResult run =
        testutil::runProcess(testutil::quote(testutil::selfPath()) + " --desktop-user-queue-at-exit " +
                                 testutil::quote(dataDir_) + " " + testutil::quote(childLogFile),
                             testutil::kDeadlineMs);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u) << "1: a launch failed or could not be queued";
    const std::string logged = testutil::readFileText(childLogFile);
    EXPECT_NE(logged.find("ERROR: ExecProcessAsDesktopUser: a launch did not end before the process; its shortcut "
                          "stays"),
              std::string::npos)
        << logged;
}

// More launches queued as main returns than the end of the process waits
// for, each with a shell that never ends, and a rest of the end that takes
// its time: the launch in hand finishes, the rest are answered
// ERROR_OPERATION_ABORTED and never started, with one line for them all,
// and the process ends with the code that main returned.
TEST_F(DesktopUserTest, ProcessEndGivesUpOnTheQueue_EndsWithItsOwnCode) {
    const std::string childLogFile = dir_.file("child-tusched.log");
    const std::string answersFile = dir_.file("answers.txt");
    const std::string startsFile = dir_.file("starts.txt");
    testutil::ChildProcess child;
    ASSERT_TRUE(child.start(testutil::quote(testutil::selfPath()) + " --desktop-user-abandoned-at-exit " +
                                testutil::quote(dataDir_) + " " + testutil::quote(childLogFile) + " " +
                                testutil::quote(answersFile),
                            {{"TDS_LINK_SHELL_STAY", "1"}, {"TDS_LINK_SHELL_STARTS", startsFile}}));
    const bool ended = child.wait(testutil::kDeadlineMs);
    // The shells it left running, as explorer.exe may be.
    testutil::endProcessesNamed(kShellHelper, child.pid());
    ASSERT_TRUE(ended) << "the process did not end";
    EXPECT_EQ(child.exitCode(), 7u) << "1: a launch was not queued; any other: the end of the process broke down";
    const std::string logged = testutil::readFileText(childLogFile);
    EXPECT_EQ(testutil::countOf(logged, "ERROR: ExecProcessAsDesktopUser: a launch did not end before the process; its shortcut "
                            "stays\r\n"),
              1u)
        << logged;
    const std::string answers = testutil::fileExists(answersFile) ? testutil::readFileText(answersFile) : "";
    const size_t served = testutil::countOf(answers, "=0\n");
    const size_t aborted = testutil::countOf(answers, "=995\n");
    EXPECT_EQ(served + aborted, 6u) << "every launch answered once:\n" << answers;
    EXPECT_GE(aborted, 1u) << answers;
    EXPECT_EQ(testutil::countOf(logged, "ERROR: ExecProcessAsDesktopUser: the process is ending; " + std::to_string(aborted) +
                                " queued launches are not started\r\n"),
              1u)
        << logged;
    const std::string starts = testutil::fileExists(startsFile) ? testutil::readFileText(startsFile) : "";
    EXPECT_EQ(testutil::countOf(starts, "start\n"), served) << "a shell for each launch served, none for the others";
}

// The process's first launches, queued as main returns: the launch thread
// makes what it uses for the first time while the process ends (the held
// folders' and the relative file calls' seams among them) without waiting
// for the runtime's exit lock, which the ending thread holds, so they
// are served and the end does not give up on them.
TEST_F(DesktopUserTest, ProcessEndWithItsFirstLaunchesQueued_ServesThem) {
    const std::string childLogFile = dir_.file("child-tusched.log");
    const testutil::ProcessResult run =
        testutil::runProcess(testutil::quote(testutil::selfPath()) + " --desktop-user-first-at-exit " +
                                 testutil::quote(dataDir_) + " " + testutil::quote(childLogFile),
                             2 * testutil::kDeadlineMs);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u) << "1: the launch could not be queued";
    const std::string logged = testutil::readFileText(childLogFile);
    EXPECT_EQ(logged.find("a launch did not end before the process"), std::string::npos) << logged;
    EXPECT_TRUE(shellLogHas(helper() + "\n/first-at-exit\n"));
    EXPECT_TRUE(shellLogHas(helper() + "\n/second-at-exit\n"));
}

// Launches in the background run in the order asked for, each told its own
// result; an empty path is refused at once.
TEST_F(DesktopUserTest, InBackground_RunInOrderAndTellTheirResults) {
    std::mutex lock;
    std::vector<std::string> told;
    HANDLE both = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const auto recorder = [&](const char* name) {
        return [&, name](DWORD result) {
            std::lock_guard<std::mutex> guard(lock);
            told.push_back(std::string(name) + "=" + std::to_string(result));
            if (told.size() == 2)
                SetEvent(both);
        };
    };
    EXPECT_EQ(Executor::ExecProcessAsDesktopUserInBackground(helper(), "/one", recorder("one")), 0u);
    EXPECT_EQ(Executor::ExecProcessAsDesktopUserInBackground(helper(), "/two", recorder("two")), 0u);
    bool calledForEmpty = false;
    EXPECT_EQ(Executor::ExecProcessAsDesktopUserInBackground(" \t", "/none", [&](DWORD) { calledForEmpty = true; }),
              1627u);
    EXPECT_EQ(WaitForSingleObject(both, 60000), WAIT_OBJECT_0) << "the launches were not served";
    CloseHandle(both);
    // Queued behind both, so every call is over.
    desktop_user_launch_internal::removePendingDesktopUserShortcut();
    EXPECT_EQ(told, (std::vector<std::string>{"one=0", "two=0"}));
    EXPECT_FALSE(calledForEmpty);
    EXPECT_TRUE(shellLogBecomes(shellEntry("/one") + shellEntry("/two")));
}

// The system's shell link, failing at one step with the given result. As
// COM calls do, no step sets the last error.
class FailingShellLink : public IShellLinkA, public IPersistStream {
public:
    FailingShellLink(IShellLinkA* real, std::string failing, HRESULT result)
        : real_(real), failing_(std::move(failing)), result_(result) {}
    virtual ~FailingShellLink() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (iid == IID_IPersistStream) {
            if (failing_ == "QueryInterface")
                return result_;
            *out = static_cast<IPersistStream*>(this);
        } else if (iid == IID_IUnknown || iid == IID_IShellLinkA) {
            *out = static_cast<IShellLinkA*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            real_->Release();
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE SetPath(LPCSTR file) override {
        return failing_ == "SetPath" ? result_ : real_->SetPath(file);
    }
    HRESULT STDMETHODCALLTYPE SetArguments(LPCSTR args) override {
        return failing_ == "SetArguments" ? result_ : real_->SetArguments(args);
    }
    HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clearDirty) override {
        if (failing_ == "Save")
            return result_;
        IPersistStream* persist = nullptr;
        HRESULT hr = real_->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
        if (SUCCEEDED(hr)) {
            hr = persist->Save(stream, clearDirty);
            persist->Release();
        }
        return hr;
    }
    // What the launch never calls.
    HRESULT STDMETHODCALLTYPE GetPath(LPSTR, int, WIN32_FIND_DATAA*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescription(LPSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDescription(LPCSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetArguments(LPSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetHotkey(WORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetHotkey(WORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetShowCmd(int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetShowCmd(int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIconLocation(LPSTR, int, int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetIconLocation(LPCSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetRelativePath(LPCSTR, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Resolve(HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Load(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

private:
    IShellLinkA* real_;
    const std::string failing_;
    const HRESULT result_;
    std::atomic<ULONG> refs_{1};
};

// A step of the shortcut that fails answers the Windows error its HRESULT
// carries (ERROR_FUNCTION_FAILED for one that carries none), logged once
// with the code after the step's own line; nothing is started or left.
TEST_F(DesktopUserTest, ShortcutStepThatFails_AnswersItsOwnError) {
    const struct {
        const char* step;
        HRESULT result;
        DWORD expected;
        std::string stepLine;
    } cases[] = {
        {"CoCreateInstance", E_FAIL, ERROR_FUNCTION_FAILED,
         "ERROR: CreateShortCutItem() - pTolvaShortCutItem.CoCreateInstance call failed\r\n"},
        {"CoCreateInstance", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), ERROR_ACCESS_DENIED,
         "ERROR: CreateShortCutItem() - pTolvaShortCutItem.CoCreateInstance call failed\r\n"},
        {"SetPath", HRESULT_FROM_WIN32(ERROR_INVALID_NAME), ERROR_INVALID_NAME,
         "ERROR: ExecProcessAsDesktopUser: pTolvaShortCutItem->SetPath(" + helper() +
             ") call failed failed with system error 123 ("},
        {"SetArguments", E_OUTOFMEMORY, ERROR_OUTOFMEMORY,
         "ERROR: ExecProcessAsDesktopUser: pTolvaShortCutItem->SetArguments(/a) call failed failed with system "
         "error 14 ("},
        {"QueryInterface", E_NOINTERFACE, ERROR_FUNCTION_FAILED,
         "ERROR: CreateShortCutItem() - pTolvaShortCutItem->QueryInterface call failed\r\n"},
        {"Save", HRESULT_FROM_WIN32(ERROR_DISK_FULL), ERROR_DISK_FULL,
         "ERROR: CreateShortCutItem() - pTolvaShortCutItemFile->Save call failed\r\n"},
        {"Save", STG_E_MEDIUMFULL, ERROR_FUNCTION_FAILED,
         "ERROR: CreateShortCutItem() - pTolvaShortCutItemFile->Save call failed\r\n"},        // The bytes saved, the file that is to hold them cannot be made.
        {"file", S_OK, ERROR_DISK_FULL, "ERROR: CreateShortCutItem() - pTolvaShortCutItemFile->Save call failed\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + std::to_string(c.expected));
        desktop_user_launch_internal::DesktopUserHooks hooks = standInHooks();
        const std::string step = c.step;
        const HRESULT result = c.result;
        hooks.createShellLink = [step, result](IShellLinkA** out) {
            *out = nullptr;
            // Whatever error an earlier call left is not this one's.
            SetLastError(ERROR_ALREADY_EXISTS);
            if (step == "CoCreateInstance")
                return result;
            IShellLinkA* real = nullptr;
            const HRESULT made = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IShellLinkA,
                                                  reinterpret_cast<void**>(&real));
            if (FAILED(made))
                return made;
            *out = new FailingShellLink(real, step, result);
            SetLastError(ERROR_ALREADY_EXISTS);
            return S_OK;
        };
        if (step == "file") {
            hooks.createShellLink = nullptr;
            relative_files_internal::setOpenHookForTesting(
                [](const relative_files::OpenRequest& request, ScopedWin32Handle* handle, bool* created) -> DWORD {
                    if (request.name == L"tolvatmp.lnk" && request.disposition == FILE_CREATE)
                        return ERROR_DISK_FULL;
                    return relative_files_internal::systemOpen(request, handle, created);
                });
        }
        desktop_user_launch_internal::setDesktopUserHooksForTesting(hooks);
        testutil::LogCapture log;
        bool started = true;
        // A program that is there: the system's link answers S_FALSE for one
        // that is not.
        const DWORD answered = Executor::ExecProcessAsDesktopUser(helper(), "/a", &started);
        relative_files_internal::setOpenHookForTesting(nullptr);
        EXPECT_EQ(answered, c.expected);
        EXPECT_TRUE(started);  // not written
        EXPECT_EQ(childLog(), "");
        const std::string logged = log.text();
        const size_t stepAt = logged.find(c.stepLine);
        const std::string codeLine = "ERROR: ExecProcessAsDesktopUser failed to create temporary shortcut failed with "
                                     "system error " +
                                     std::to_string(c.expected) + " (";
        EXPECT_NE(stepAt, std::string::npos) << logged;
        EXPECT_GT(logged.find(codeLine), stepAt) << "the code, right after the step:\n" << logged;
        EXPECT_EQ(testutil::countOf(logged, "ERROR:"), 2u) << logged;
        EXPECT_FALSE(testutil::fileExists(linkPath_));
        EXPECT_FALSE(testutil::fileExists(folder_));
    }
}

TEST_F(DesktopUserTest, FoldersNotFoundFailsWithoutStarting) {
    desktop_user_launch_internal::DesktopUserHooks hooks = testutil::withSessionShell();
    hooks.commonAppDataDir = []() -> std::string { throw std::runtime_error("SHGetFolderPath(CSIDL_COMMON_APPDATA) failed"); };
    hooks.shellProgram = [] { return besideExe(kShellHelper); };
    desktop_user_launch_internal::setDesktopUserHooksForTesting(hooks);
    testutil::LogCapture log;
    bool started = true;
    EXPECT_EQ(Executor::ExecProcessAsDesktopUser("C:\\Apps\\tool.exe", "", &started), 3u);
    EXPECT_EQ(childLog(), "");
    EXPECT_TRUE(log.contains("ERROR: ExecProcessAsDesktopUser: SHGetFolderPath(CSIDL_COMMON_APPDATA) failed"));
}

TEST_F(DesktopUserTest, KeepsTheCallersComApartment) {
    DWORD result = 0;
    HRESULT again = E_FAIL;
    std::thread worker([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        result = Executor::ExecProcessAsDesktopUser(helper(), "", nullptr);
        // Still in the multithreaded apartment: initialising again answers S_FALSE.
        again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(again))
            CoUninitialize();
        CoUninitialize();
    });
    worker.join();
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(again, S_FALSE);
}

TEST(ScopedHolder, ReleasesOnceUnlessPassedOn) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD flags = 0;
    { ScopedWin32Handle holder(event); }
    EXPECT_FALSE(GetHandleInformation(event, &flags));
    HANDLE kept = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    {
        ScopedWin32Handle holder(kept);
        ScopedWin32Handle moved(std::move(holder));
        EXPECT_EQ(holder.get(), nullptr);
        EXPECT_EQ(moved.release(), kept);
    }
    EXPECT_TRUE(GetHandleInformation(kept, &flags));
    CloseHandle(kept);
    closeWin32Handle(INVALID_HANDLE_VALUE);  // neither invalid value is closed
    closeWin32Handle(nullptr);
    closeRegKey(nullptr);
    closeInternetHandle(nullptr);
}

// The hooks of a child process: the stand-in shell opens the shortcuts in
// the given common data folder.
desktop_user_launch_internal::DesktopUserHooks childHooks(const std::string& dataDir) {
    desktop_user_launch_internal::DesktopUserHooks hooks = testutil::withSessionShell();
    hooks.shellProgram = [] { return besideExe(kShellHelper); };
    hooks.commonAppDataDir = [dataDir] { return dataDir; };
    return hooks;
}

// The child of ProcessEndRemovesTheShortcut: starts a program through the
// shortcut in the given common data folder and ends normally, with the
// shortcut still there. Exit code 0, 1 when the call failed, 2 when the
// shortcut was not there right after the call.
int desktopUserChild(const std::string& dataDir) {
    desktop_user_launch_internal::DesktopUserHooks hooks = childHooks(dataDir);
    hooks.shellWaitMs = 60000;
    hooks.shellOpenGraceMs = 1500;
    desktop_user_launch_internal::setDesktopUserHooksForTesting(hooks);
    if (Executor::ExecProcessAsDesktopUser(helper(), "/child", nullptr) != 0)
        return 1;
    return testutil::fileExists(dataDir + "\\Quorvane\\tmpinstall\\tolvatmp.lnk") ? 0 : 2;
}

// The child of ProcessEndWithALaunchInFlightRemovesItsShortcutAfterIt: a
// thread of its own opens a program through the shortcut in the given
// common data folder, with a shell that stays; main returns once the shell
// has read the shortcut, while the launch still waits for that shell. Exit
// code 0, 3 when the shell never logged, 2 when the shortcut was not there.
int desktopUserInFlightChild(const std::string& dataDir) {
    desktop_user_launch_internal::DesktopUserHooks hooks = childHooks(dataDir);
    hooks.shellWaitMs = 5000;
    hooks.shellOpenGraceMs = 1500;
    desktop_user_launch_internal::setDesktopUserHooksForTesting(hooks);
    HANDLE thread = CreateThread(
        nullptr, 0, [](void*) -> DWORD { return Executor::ExecProcessAsDesktopUser(helper(), "/inflight", nullptr); },
        nullptr, 0, nullptr);
    if (!thread)
        return 1;
    CloseHandle(thread);
    char logPath[MAX_PATH] = {};
    GetEnvironmentVariableA("TDS_CMDLOG_FILE", logPath, MAX_PATH);
    if (!testutil::waitFor([&] { return testutil::readFileText(logPath).find("\n/inflight\n") != std::string::npos; },
                           testutil::kDeadlineMs))
        return 3;
    return testutil::fileExists(dataDir + "\\Quorvane\\tmpinstall\\tolvatmp.lnk") ? 0 : 2;
}

// The child of ProcessEndWhoseRemovalThrows_EndsNormally: logs to the given
// file, starts a program through the shortcut, then lets main return with a
// removal that throws. Exit code 0, 1 when the call failed.
int desktopUserRemovalThrowsChild(const std::string& dataDir, const std::string& logFile) {
    LoggerTestAccess::setPath(logFile);
    // Made before the launches' end of the process is: destroyed after it.
    relative_files_internal::setRemovalHookForTesting(nullptr);
    desktop_user_launch_internal::DesktopUserHooks hooks = childHooks(dataDir);
    hooks.shellOpenGraceMs = 0;
    desktop_user_launch_internal::setDesktopUserHooksForTesting(hooks);
    if (Executor::ExecProcessAsDesktopUser(helper(), "/child", nullptr) != 0)
        return 1;
    relative_files_internal::setRemovalHookForTesting(
        [](const relative_files::Entry&, bool) -> DWORD { throw std::runtime_error("the removal broke down at the end"); });
    return 0;
}

// The child of ProcessEndWithItsFirstLaunchesQueued_ServesThem: logs to the
// given file, queues its first two launches and lets main return at once.
// Exit code 0, 1 when a launch was not queued.
int desktopUserFirstAtExitChild(const std::string& dataDir, const std::string& logFile) {
    LoggerTestAccess::setPath(logFile);
    desktop_user_launch_internal::DesktopUserHooks hooks = childHooks(dataDir);
    hooks.shellOpenGraceMs = 0;
    desktop_user_launch_internal::setDesktopUserHooksForTesting(hooks);
    // The second removes the first one's shortcut: the removal's seams are
    // then used for the first time, on the launch thread, while the process
    // ends.
    for (const char* args : {"/first-at-exit", "/second-at-exit"})
        if (Executor::ExecProcessAsDesktopUserInBackground(helper(), args, nullptr) != 0)
            return 1;
    return 0;
}

// The child of ProcessEndWaitsForTheQueueWithinOneBound: logs to the given
// file, queues ten launches, each a second after the last one's shell, and
// lets main return while they run. Exit code 0, 1 when a launch failed or
// was not queued.
int desktopUserQueueAtExitChild(const std::string& dataDir, const std::string& logFile) {
    LoggerTestAccess::setPath(logFile);
    desktop_user_launch_internal::DesktopUserHooks hooks = childHooks(dataDir);
    hooks.shellWaitMs = 1000;
    hooks.shellOpenGraceMs = 1000;
    hooks.finishSlackMs = 4000;
    desktop_user_launch_internal::setDesktopUserHooksForTesting(hooks);
    // Two launches first, the second removing the first one's shortcut: the
    // launch thread has then made every function-local static it uses. One
    // made first while the process ends would wait for the runtime's exit
    // lock, which the ending thread holds, until the bound.
    for (int i = 0; i < 2; ++i)
        if (Executor::ExecProcessAsDesktopUser(helper(), "/before", nullptr) != 0)
            return 1;
    for (int i = 0; i < 10; ++i)
        if (Executor::ExecProcessAsDesktopUserInBackground(helper(), "/queued", nullptr) != 0)
            return 1;
    return 0;
}

// The rest of the end of the process in the child below: destructors of
// other statics that take their time, while the launch thread goes on.
void slowRestOfTheEnd() { Sleep(4000); }

// The child of ProcessEndGivesUpOnTheQueue_EndsWithItsOwnCode: logs to the
// given file, queues six launches whose shells never end, each of which
// appends "<n>=<result>" to answersFile when it is answered, and returns 7
// at once. The end of the process waits 1.5 s for them (the wait for the
// shell is 1 s). Exit code 1 when a launch was not queued.
int desktopUserAbandonedAtExitChild(const std::string& dataDir, const std::string& logFile,
                                    const std::string& answersFile) {
    // Registered before anything of the launches, so it runs after their
    // destructors.
    std::atexit(slowRestOfTheEnd);
    LoggerTestAccess::setPath(logFile);
    desktop_user_launch_internal::DesktopUserHooks hooks = childHooks(dataDir);
    hooks.shellWaitMs = 1000;
    hooks.shellOpenGraceMs = 0;
    hooks.finishSlackMs = 500;
    desktop_user_launch_internal::setDesktopUserHooksForTesting(hooks);
    for (int n = 1; n <= 6; ++n) {
        const std::string args = "/abandoned" + std::to_string(n);
        const auto answered = [answersFile, n](DWORD result) {
            const std::string line = std::to_string(n) + "=" + std::to_string(result) + "\n";
            const HANDLE file = CreateFileA(answersFile.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD written = 0;
            if (file != INVALID_HANDLE_VALUE) {
                WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
                CloseHandle(file);
            }
        };
        if (Executor::ExecProcessAsDesktopUserInBackground(helper(), args, answered) != 0)
            return 1;
    }
    return 7;
}

}  // namespace

int main(int argc, char** argv) {
    // Stands for the session's shell until the test ends it.
    if (argc == 2 && std::strcmp(argv[1], "--shell-stand-in") == 0) {
        Sleep(INFINITE);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--desktop-user-child") == 0)
        return desktopUserChild(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--desktop-user-in-flight") == 0)
        return desktopUserInFlightChild(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "--desktop-user-removal-throws") == 0)
        return desktopUserRemovalThrowsChild(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "--desktop-user-first-at-exit") == 0)
        return desktopUserFirstAtExitChild(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "--desktop-user-queue-at-exit") == 0)
        return desktopUserQueueAtExitChild(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "--desktop-user-abandoned-at-exit") == 0)
        return desktopUserAbandonedAtExitChild(argv[2], argv[3], argv[4]);
    testutil::isolateTestProcess();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    testutil::finishTestProcess(result == 0);
    return result;
}
