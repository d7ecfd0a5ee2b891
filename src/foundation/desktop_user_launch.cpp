// Starting a program as the desktop user: a shortcut that the elevated
// process writes into a folder only administrators may change, opened by the
// user's shell.
#include "foundation/desktop_user_launch.h"

#include <objbase.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/callback_guard.h"
#include "foundation/desktop_user_launch_internal.h"
#include "foundation/executor.h"
#include "foundation/folder_chains.h"
#include "foundation/held_file.h"
#include "foundation/message_wait.h"
#include "foundation/file_utils.h"
#include "foundation/handle_release.h"
#include "foundation/ipc/thread.h"
#include "foundation/logger.h"
#include "foundation/sys_info.h"
#include "foundation/system_error_text.h"
#include "foundation/tds_error.h"
#include "foundation/tstrings.h"

namespace {

const char kBlanks[] = " \t";
const char kDesktopUserFn[] = "Executor::ExecProcessAsDesktopUser";
const char kShortcutName[] = "tolvatmp.lnk";

desktop_user_launch_internal::DesktopUserHooks& desktopUserHooks() {
    static desktop_user_launch_internal::DesktopUserHooks hooks;
    return hooks;
}

template <class T>
void release(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Writes bytes to the shortcut, a file that this call creates new in the
// held folder: never through one that is there already.
DWORD writeNewShortcut(const HeldFolders& folder, const void* bytes, DWORD size) {
    const char* failed = "";
    const DWORD error = folder.writeFile(kShortcutName, bytes, size, false, &failed);
    if (error != ERROR_SUCCESS)
        logSystemFailure(kDesktopUserFn, (std::string("ExecProcessAsDesktopUser: ") + failed).c_str(), error);
    return error;
}

// Writes a new shell link in the held folder that starts path with args: the
// link object saves itself to memory and the bytes go to a file created new
// (saving to the path would open a file already there). Returns whether it
// was written; *error gets the last error of the failing step.
bool createShortcut(const std::string& path, const std::string& args, const HeldFolders& folder, DWORD* error) {
    const char* fn = kDesktopUserFn;
    IShellLinkA* link = nullptr;
    IPersistStream* persist = nullptr;
    IStream* stream = nullptr;
    bool saved = false;
    HRESULT hr = E_FAIL;
    if (desktopUserHooks().createShellLink)
        hr = desktopUserHooks().createShellLink(&link);
    else
        hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link));
    if (hr != S_OK || !link) {
        *error = GetLastError();
        TDS_LOG_ERROR(fn, "%s", "CreateShortCutItem() - pTolvaShortCutItem.CoCreateInstance call failed");
    } else if ((hr = link->SetPath(path.c_str())) != S_OK) {
        *error = GetLastError();
        logSystemFailure(fn, ("ExecProcessAsDesktopUser: pTolvaShortCutItem->SetPath(" + path + ") call failed").c_str(),
                         *error);
    } else if ((hr = link->SetArguments(args.c_str())) != S_OK) {
        *error = GetLastError();
        logSystemFailure(fn,
                         ("ExecProcessAsDesktopUser: pTolvaShortCutItem->SetArguments(" + args + ") call failed").c_str(),
                         *error);
    } else if ((hr = link->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) != S_OK ||
               !persist) {
        *error = GetLastError();
        TDS_LOG_ERROR(fn, "%s", "CreateShortCutItem() - pTolvaShortCutItem->QueryInterface call failed");
    } else {
        HGLOBAL memory = nullptr;
        STATSTG stat = {};
        void* bytes = nullptr;
        if (CreateStreamOnHGlobal(nullptr, TRUE, &stream) != S_OK || (hr = persist->Save(stream, TRUE)) != S_OK ||
            stream->Stat(&stat, STATFLAG_NONAME) != S_OK || stat.cbSize.QuadPart > MAXDWORD ||
            GetHGlobalFromStream(stream, &memory) != S_OK || !(bytes = GlobalLock(memory))) {
            *error = GetLastError();
            TDS_LOG_ERROR(fn, "%s", "CreateShortCutItem() - pTolvaShortCutItemFile->Save call failed");
        } else {
            *error = writeNewShortcut(folder, bytes, static_cast<DWORD>(stat.cbSize.QuadPart));
            GlobalUnlock(memory);
            saved = *error == 0;
            if (!saved)
                TDS_LOG_ERROR(fn, "%s", "CreateShortCutItem() - pTolvaShortCutItemFile->Save call failed");
        }
    }
    release(stream);
    release(persist);
    release(link);
    return saved;
}

// Removes the shortcut (as the entry itself) and its folder, which goes only
// when nothing else is in it, as its parent removes an entry. A failure is
// logged with the path; a shortcut that stays keeps its folder.
void removeShortcutAndFolder(HeldFolders& folder) {
    const std::string folderPath = folder.path();
    DWORD error = folder.removeEntry(kShortcutName);
    if (error != ERROR_SUCCESS) {
        logSystemFailure(kDesktopUserFn,
                         ("ExecProcessAsDesktopUser: removing the temporary shortcut " + folder.pathOf(kShortcutName))
                             .c_str(),
                         error);
        return;
    }
    error = folder.removeInnermost();
    // Another program's file in it keeps the folder, as it should.
    if (error != ERROR_SUCCESS && error != ERROR_DIR_NOT_EMPTY)
        logSystemFailure(kDesktopUserFn, ("ExecProcessAsDesktopUser: removing the folder " + folderPath).c_str(),
                         error);
}

BOOL sessionOf(DWORD processId, DWORD* sessionId) {
    const desktop_user_launch_internal::DesktopUserHooks& hooks = desktopUserHooks();
    return hooks.processSession ? hooks.processSession(processId, sessionId)
                                : ProcessIdToSessionId(processId, sessionId);
}

// Whether the shell of this session runs, for a launch of program: 0, or the
// error (logged). explorer.exe started while no shell runs becomes the
// shell, with this process's elevated token, and so does all that the user
// opens from it. A shell window whose process is of another session is not
// this session's shell.
DWORD findSessionShell(const std::string& program) {
    const char* fn = kDesktopUserFn;
    const desktop_user_launch_internal::DesktopUserHooks& hooks = desktopUserHooks();
    DWORD shellProcess = 0;
    if (hooks.shellWindowProcess) {
        shellProcess = hooks.shellWindowProcess();
    } else if (const HWND shell = GetShellWindow()) {
        // 0 when the window went meanwhile: the shell has just ended.
        GetWindowThreadProcessId(shell, &shellProcess);
    }
    const std::string finding = "ExecProcessAsDesktopUser: finding this session's shell to start " + program;
    if (shellProcess == 0) {
        // ERROR_NOT_FOUND reads "Element not found": the shell looked for is
        // not there. The logon session and its services are, so their errors
        // would send the reader astray.
        logSystemFailure(fn, (finding + " (GetShellWindow)").c_str(), ERROR_NOT_FOUND);
        return ERROR_NOT_FOUND;
    }
    DWORD ownSession = 0;
    if (!sessionOf(GetCurrentProcessId(), &ownSession)) {
        const DWORD error = lastErrorOr(ERROR_FUNCTION_FAILED);
        logSystemFailure(fn, (finding + " (ProcessIdToSessionId of this process)").c_str(), error);
        return error;
    }
    DWORD shellSession = 0;
    if (!sessionOf(shellProcess, &shellSession)) {
        // The shell may have ended right after its window was found.
        const DWORD error = lastErrorOr(ERROR_FUNCTION_FAILED);
        logSystemFailure(fn,
                         (finding + " (ProcessIdToSessionId of the shell's process " + std::to_string(shellProcess) +
                          ")")
                             .c_str(),
                         error);
        return error;
    }
    if (shellSession != ownSession) {
        logSystemFailure(fn,
                         (finding + " (the shell's process " + std::to_string(shellProcess) + " is of session " +
                          std::to_string(shellSession) + ", not " + std::to_string(ownSession) + ")")
                             .c_str(),
                         ERROR_NOT_FOUND);
        return ERROR_NOT_FOUND;
    }
    return 0;
}

// The shortcut that a launch left for the shell, with its folders held until
// the shortcut goes.
struct LeftShortcut {
    std::shared_ptr<HeldFolders> folder;
    // Held from its check until it goes, so that its path names it.
    HeldFile shortcut;
    DWORD removableAt = 0;  // GetTickCount
};

// Removes the shortcut once the shell's time to open it is up: the shell
// opens it after the explorer.exe that was started for it has ended.
void removeLeftShortcut(std::unique_ptr<LeftShortcut> left) {
    if (!left)
        return;
    const LONG rest = static_cast<LONG>(left->removableAt - GetTickCount());
    if (rest > 0)
        Sleep(static_cast<DWORD>(rest));
    left->shortcut.release();
    removeShortcutAndFolder(*left->folder);
}

// One call's launch as the desktop user, or (for tests) only the removal of
// the shortcut that the last launch left.
struct DesktopLaunch {
    bool removeOnly = false;
    std::string program;
    std::string arguments;
    // Set once the launch is served, for a caller that waits for it.
    ScopedWin32Handle served;
    // Told the result on the launch thread, for a caller that does not wait.
    std::function<void(DWORD)> done;
    DWORD result = 0;
    // Whether the shell was tried, and whether it started.
    bool shellTried = false;
    bool shellStarted = false;
};

// Runs every launch as the desktop user of the process on one thread, in
// the order the calls came. The shortcut has one fixed name, and the shell
// opens it on its own time after the explorer.exe started for it has ended:
// the next launch replaces it only once that time is up. This thread waits
// for the shell and for that time; a caller waits for its own launch only,
// and a window's thread keeps dispatching its messages meanwhile (Windows
// marks a window that takes no messages for 5 s as not responding).
class DesktopLauncher : public ipc::Runnable {
public:
    // Queues the launch, starting the thread when needed. 0, or the Windows
    // error (logged) when nothing was queued.
    DWORD submit(const std::shared_ptr<DesktopLaunch>& launch);
    bool onLaunchThread();
    // Serves one launch on the calling thread. Whatever fails on the way is
    // logged and becomes the launch's result (1627); the launch is served
    // all the same, so that nobody waits for it in vain.
    void serve(DesktopLaunch& launch) noexcept;
    // When the process ends: waits until the launches queued so far are
    // served, all within one bound, then removes the last shortcut after its
    // time. Launches queued later are refused. May throw (the removal).
    void finish();
    void run() override;

private:
    DWORD start(const DesktopLaunch& launch, bool* shellTried, bool* shellStarted);
    std::unique_ptr<LeftShortcut> takeLeftShortcut();

    std::mutex lock_;
    std::condition_variable queued_;
    std::condition_variable progressed_;
    std::deque<std::shared_ptr<DesktopLaunch>> queue_;
    ipc::Thread thread_;
    bool running_ = false;
    bool serving_ = false;
    bool finishing_ = false;
    std::unique_ptr<LeftShortcut> left_;
};

DesktopLauncher& desktopLauncher() {
    // Never destroyed: a thread that calls while the process ends still
    // finds it whole.
    static DesktopLauncher* launcher = new DesktopLauncher();
    return *launcher;
}

// Serves what is queued and removes the last shortcut when the process ends
// through exit (main or WinMain returning). ExitProcess skips it, and the
// next call removes the shortcut then.
struct LaunchesAtExit {
    // The process is ending: nothing may leave a destructor now. A failure
    // is logged, and the shortcut stays for the next call.
    ~LaunchesAtExit() {
        guardCallback(TDS_HERE(kDesktopUserFn), 0, [] {
            desktopLauncher().finish();
            return 0;
        });
    }
};

void finishLaunchesAtExit() {
    // Made after what the launches use while the process ends (the log, the
    // hooks), so destroyed before them.
    Logger::getInstance();
    desktopUserHooks();
    static LaunchesAtExit atExit;
}

DWORD DesktopLauncher::submit(const std::shared_ptr<DesktopLaunch>& launch) {
    std::lock_guard<std::mutex> guard(lock_);
    if (finishing_) {
        TDS_LOG_ERROR(kDesktopUserFn, "%s", "ExecProcessAsDesktopUser: the process is ending; nothing is started");
        return ERROR_OPERATION_ABORTED;
    }
    if (!thread_.isThread()) {
        finishLaunchesAtExit();
        try {
            thread_ = ipc::Thread::start(this, false);
            running_ = true;
        } catch (const std::exception& e) {
            TDS_LOG_ERROR(kDesktopUserFn, "ExecProcessAsDesktopUser: %s", e.what());
            return ERROR_FUNCTION_FAILED;
        }
    }
    queue_.push_back(launch);
    queued_.notify_one();
    return 0;
}

bool DesktopLauncher::onLaunchThread() {
    std::lock_guard<std::mutex> guard(lock_);
    // Only while it runs: once it has ended its id may name another thread.
    return running_ && thread_.getId() == GetCurrentThreadId();
}

void DesktopLauncher::run() {
    for (;;) {
        std::shared_ptr<DesktopLaunch> launch;
        {
            std::unique_lock<std::mutex> guard(lock_);
            queued_.wait(guard, [this] { return !queue_.empty() || finishing_; });
            // Finishing with nothing queued: the end of the process removes
            // the last shortcut.
            if (queue_.empty()) {
                running_ = false;
                return;
            }
            launch = std::move(queue_.front());
            queue_.pop_front();
            serving_ = true;
        }
        serve(*launch);
        std::lock_guard<std::mutex> guard(lock_);
        serving_ = false;
        progressed_.notify_all();
    }
}

void DesktopLauncher::finish() {
    std::unique_ptr<LeftShortcut> left;
    {
        std::unique_lock<std::mutex> guard(lock_);
        finishing_ = true;
        queued_.notify_all();
        // One bound for the whole wait, however many launches are queued: a
        // launch takes the last one's time to open it and its own wait for
        // the shell, and the end of the process waits no longer than one
        // launch and some slack. Launches that are not over by then (the
        // thread cannot come back while the process ends) keep their
        // shortcut, as ExitProcess would.
        const desktop_user_launch_internal::DesktopUserHooks& hooks = desktopUserHooks();
        const auto bound = std::chrono::milliseconds(static_cast<int64_t>(hooks.shellWaitMs) +
                                                     2 * static_cast<int64_t>(hooks.shellOpenGraceMs) +
                                                     static_cast<int64_t>(hooks.finishSlackMs));
        if (!progressed_.wait_for(guard, bound, [this] { return !serving_ && queue_.empty(); })) {
            TDS_LOG_ERROR(kDesktopUserFn, "%s",
                          "ExecProcessAsDesktopUser: a launch did not end before the process; its shortcut stays");
            return;
        }
        left = std::move(left_);
    }
    removeLeftShortcut(std::move(left));
}

std::unique_ptr<LeftShortcut> DesktopLauncher::takeLeftShortcut() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::move(left_);
}

void DesktopLauncher::serve(DesktopLaunch& launch) noexcept {
    // An exception that left here would end the launch thread in the middle
    // of a launch: every caller that waits for one would wait for ever.
    try {
        // The shortcut that the last launch left goes first, after its time.
        removeLeftShortcut(takeLeftShortcut());
        if (!launch.removeOnly)
            launch.result = start(launch, &launch.shellTried, &launch.shellStarted);
    } catch (const std::exception& e) {
        TDS_LOG_IN_CALLBACK(Logger::ERROR_LEVEL, kDesktopUserFn, "ExecProcessAsDesktopUser: %s", e.what());
        launch.result = ERROR_FUNCTION_FAILED;
    } catch (...) {
        logCaughtException(TDS_HERE(kDesktopUserFn));
        launch.result = ERROR_FUNCTION_FAILED;
    }
    if (launch.done) {
        guardCallback(TDS_HERE(kDesktopUserFn), 0, [&] {
            launch.done(launch.result);
            return 0;
        });
    }
    // The last touch: a waiting caller may go on at once.
    if (launch.served.get())
        SetEvent(launch.served.get());
}

// Makes the shortcut, runs the shell on it and leaves the shortcut for the
// shell. 0 once the shell was started, else the Windows error. Without the
// session's shell, nothing is made or started.
DWORD DesktopLauncher::start(const DesktopLaunch& launch, bool* shellTried, bool* shellStarted) {
    const char* fn = kDesktopUserFn;
    const std::string& program = launch.program;
    const std::string& args = launch.arguments;
    const desktop_user_launch_internal::DesktopUserHooks& hooks = desktopUserHooks();
    const DWORD noShell = findSessionShell(program);
    if (noShell != 0)
        return noShell;
    std::string shellProgram;
    std::string base;
    try {
        if (hooks.shellProgram)
            shellProgram = hooks.shellProgram();
        else
            shellProgram = FileUtils::combinePath(SysInfo::isWow64() ? SysInfo::getSystem32Dir()
                                                                     : SysInfo::getWindowsDir(),
                                                  "explorer.exe");
        base = hooks.commonAppDataDir ? hooks.commonAppDataDir() : SysInfo::getCommonAppDataDir();
        if (base.empty())
            throw std::runtime_error("common application data folder is empty");
    } catch (const std::runtime_error& e) {
        // Without the folders the shell would be looked for by a relative
        // name and the shortcut put at the drive root: give up instead.
        TDS_LOG_ERROR(fn, "ExecProcessAsDesktopUser: %s", e.what());
        return ERROR_PATH_NOT_FOUND;
    }

    // The shortcut is written by this elevated process and read by the
    // user's shell: only a folder that administrators alone can write keeps
    // a user from swapping it, or from sending the write elsewhere. Quorvane
    // may be shared with other programs of the maker and keeps its list;
    // tmpinstall is made fresh when anyone else owns it. Both are real
    // folders, held until the shortcut goes.
    OpenedFolderChain opened = OpenFolderChain(ShortcutFolderChain(base), HeldFolders::Mode::Create, fn);
    if (opened.error != ERROR_SUCCESS)
        return opened.error;
    std::shared_ptr<HeldFolders> folder = std::move(opened.held);
    const std::string linkPath = folder->pathOf(kShortcutName);
    DWORD folderError = folder->removeEntry(kShortcutName);
    if (folderError != 0) {
        logSystemFailure(fn, ("Removing " + linkPath).c_str(), folderError);
        return folderError;
    }

    const HRESULT init = CoInitialize(nullptr);
    DWORD linkError = 0;
    const bool linked = createShortcut(program, args, *folder, &linkError);
    // Only a successful CoInitialize (S_OK or S_FALSE) is to be balanced; a
    // thread already in another apartment keeps its own initialisation.
    if (SUCCEEDED(init))
        CoUninitialize();
    if (!linked) {
        folder->removeInnermost();
        // COM failures often leave no Windows error behind; a failure must
        // not be answered as success.
        const DWORD result = linkError != 0 ? linkError : ERROR_FUNCTION_FAILED;
        logSystemFailure(fn, "ExecProcessAsDesktopUser failed to create temporary shortcut", result);
        return result;
    }
    // The shell gets the shortcut by its path: held from here on, and the
    // path checked to name it, right before it is handed on.
    HeldFile shortcut;
    DWORD checked = shortcut.hold(folder, kShortcutName);
    if (checked == 0)
        checked = shortcut.checkPath();
    if (checked != 0) {
        logSystemFailure(fn, ("Checking " + linkPath).c_str(), checked);
        shortcut.release();
        removeShortcutAndFolder(*folder);
        return checked;
    }

    DWORD result = 0;
    *shellTried = true;
    try {
        Executor executor(shellProgram);
        // Quoted: the common data folder may hold blanks.
        executor.setArguments("\"" + linkPath + "\"");
        executor.setWait(1);
        executor.setTimeout(hooks.shellWaitMs);
        // An explorer.exe that outlives the wait may still be handing the
        // shortcut to the shell: ending it could lose the launch.
        executor.setTerminateOnTimeout(false);
        const DWORD code = executor.exec();
        *shellStarted = executor.started();
        if (!*shellStarted) {
            result = code;
            logSystemFailure(fn, "ExecProcessAsDesktopUser: Executor.exec()", code);
        } else if (executor.timedOut()) {
            TDS_LOG_INFO(fn, "ExecProcessAsDesktopUser: the shell did not end within %lu ms; the shortcut stays for it",
                         static_cast<unsigned long>(hooks.shellWaitMs));
        }
    } catch (const Executor::ExecutorError& e) {
        TDS_LOG_ERROR(fn, "ExecProcessAsDesktopUser: %s", e.what());
        result = ERROR_FUNCTION_FAILED;
    }
    if (*shellStarted) {
        // The running shell opens the shortcut on its own time, after the
        // explorer.exe started for it has ended.
        std::unique_ptr<LeftShortcut> left(new LeftShortcut());
        left->folder = std::move(folder);
        left->shortcut = std::move(shortcut);
        left->removableAt = GetTickCount() + hooks.shellOpenGraceMs;
        std::lock_guard<std::mutex> guard(lock_);
        left_ = std::move(left);
    } else {
        shortcut.release();
        removeShortcutAndFolder(*folder);
    }
    return result;
}

// Hands the launch to the launch thread and, unless it is to run in the
// background, waits for it while dispatching the calling thread's messages.
// A launch asked for on the launch thread itself is served there at once.
DWORD runDesktopLaunch(const std::shared_ptr<DesktopLaunch>& launch) {
    DesktopLauncher& launcher = desktopLauncher();
    if (launcher.onLaunchThread()) {
        launcher.serve(*launch);
        return 0;
    }
    const DWORD handed = launcher.submit(launch);
    if (handed != 0 || !launch->served.get())
        return handed;
    // The thread's windows keep answering meanwhile; a second link clicked
    // on them queues behind this one.
    WaitDispatchingMessages(launch->served.get(), QuitMessage::KeepForTheCaller);
    // The dispatching wait ends early only when the wait itself fails.
    WaitForSingleObject(launch->served.get(), INFINITE);
    return 0;
}

// Gives the launch the event that tells its caller it was served: 0, or the
// Windows error (logged).
DWORD newServedEvent(DesktopLaunch& launch) {
    launch.served.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (launch.served.get())
        return 0;
    DWORD error = GetLastError();
    if (error == 0)
        error = ERROR_FUNCTION_FAILED;
    logSystemFailure(kDesktopUserFn, "ExecProcessAsDesktopUser: CreateEvent", error);
    return error;
}

}  // namespace

namespace desktop_user_launch_internal {
void setDesktopUserHooksForTesting(const DesktopUserHooks& hooks) { desktopUserHooks() = hooks; }

void removePendingDesktopUserShortcut() {
    std::shared_ptr<DesktopLaunch> removal = std::make_shared<DesktopLaunch>();
    removal->removeOnly = true;
    if (newServedEvent(*removal) == 0)
        runDesktopLaunch(removal);
}
}  // namespace desktop_user_launch_internal

namespace {

// A launch of program with args, after the entry's trace line; null (logged)
// for a path of blanks only.
std::shared_ptr<DesktopLaunch> newLaunch(const std::string& path, const std::string& args) {
    const std::string program = tstrings::trim(path, kBlanks);
    if (program.empty()) {
        TDS_LOG_ERROR(kDesktopUserFn, "%s", "ExecProcessAsDesktopUser: appPath is empty");
        return nullptr;
    }
    std::shared_ptr<DesktopLaunch> launch = std::make_shared<DesktopLaunch>();
    launch->program = program;
    launch->arguments = args;
    return launch;
}

}  // namespace

DWORD DesktopUserLaunch::ExecProcessAsDesktopUser(const std::string& path, const std::string& args, bool* started) {
    FunctionTracer tracer(Logger::getInstance(), Logger::TRACE, __FILE__, __LINE__, kDesktopUserFn,
                          "Executor::ExecProcessAsDesktopUser");
    const std::shared_ptr<DesktopLaunch> launch = newLaunch(path, args);
    if (!launch)
        return ERROR_FUNCTION_FAILED;
    DWORD result = newServedEvent(*launch);
    if (result == 0)
        result = runDesktopLaunch(launch);
    if (result != 0)
        return result;
    if (started && launch->shellTried)
        *started = launch->shellStarted;
    return launch->result;
}

DWORD DesktopUserLaunch::ExecProcessAsDesktopUserInBackground(const std::string& path, const std::string& args,
                                                     std::function<void(DWORD result)> done) {
    FunctionTracer tracer(Logger::getInstance(), Logger::TRACE, __FILE__, __LINE__, kDesktopUserFn,
                          "Executor::ExecProcessAsDesktopUserInBackground");
    const std::shared_ptr<DesktopLaunch> launch = newLaunch(path, args);
    if (!launch)
        return ERROR_FUNCTION_FAILED;
    launch->done = std::move(done);
    return runDesktopLaunch(launch);
}
