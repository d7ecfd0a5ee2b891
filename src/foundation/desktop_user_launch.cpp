// Starting a program as the desktop user: a shortcut that the elevated
// process writes into a folder only administrators may change, opened by the
// user's shell.
//
// - explorer.exe is started on the shortcut only while the shell of this
//   session runs (the shell's window, and its process in this session), and
//   only with the token of the shell's process: one started with none
//   running becomes the shell itself, and so does everything opened from
//   it, so it must never have the elevated token. It is the system's own
//   Windows folder's.
// - Quorvane and tmpinstall are real folders, never a link followed
//   (HeldFolders), made with the protected access list; tmpinstall is one
//   that only administrators can write, made anew when the one found is a
//   link or belongs to someone else, and held with Quorvane until the
//   shortcut goes.
// - The launches of the process run one after another, in the order of the
//   calls, on a thread of their own, which waits for the shell up to a
//   bound. The shortcut stays for the running shell to open and is removed,
//   after the shell's time to open it, by the next launch or when the
//   process ends through exit (one that ends through ExitProcess leaves it
//   to the next call).
// - The end of the process waits for the queue within one bound. The launch
//   thread ends only in ExitProcess, after every destructor has run, so what
//   it may still touch then (the log, the hooks, the queue) is never
//   destroyed, and the launches still queued when the bound passes are
//   answered ERROR_OPERATION_ABORTED rather than started.
// - A caller waits for its own launch while dispatching its thread's window
//   messages, so its windows keep answering; a call made meanwhile from one
//   of them queues behind.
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

// Never destroyed: the launch thread may still read them while the process
// ends, after the destructors of the statics have run.
desktop_user_launch_internal::DesktopUserHooks& desktopUserHooks() {
    static auto* hooks = new desktop_user_launch_internal::DesktopUserHooks();
    return *hooks;
}

template <class T>
void release(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The Windows error of a COM step that failed: the code that the HRESULT
// carries where it is one of Windows' own (FACILITY_WIN32), else
// ERROR_FUNCTION_FAILED. COM calls leave the last error as it was.
DWORD errorOfComStep(HRESULT hr) {
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32 && HRESULT_CODE(hr) != 0)
        return static_cast<DWORD>(HRESULT_CODE(hr));
    return ERROR_FUNCTION_FAILED;
}

// Writes a new shell link in the held folder that starts path with args: the
// link object saves itself to memory and the bytes go to a file created new
// in the held folder (saving to the path would open a file already there).
// Returns 0 once written, else the failing step's Windows error. Each step
// logs its own line; the caller logs the error.
DWORD createShortcut(const std::string& path, const std::string& args, const HeldFolders& folder) {
    const char* fn = kDesktopUserFn;
    IShellLinkA* link = nullptr;
    IPersistStream* persist = nullptr;
    IStream* stream = nullptr;
    DWORD error = ERROR_FUNCTION_FAILED;
    HRESULT hr = E_FAIL;
    if (desktopUserHooks().createShellLink)
        hr = desktopUserHooks().createShellLink(&link);
    else
        hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link));
    if (hr != S_OK || !link) {
        error = errorOfComStep(hr);
        TDS_LOG_ERROR(fn, "%s", "CreateShortCutItem() - pTolvaShortCutItem.CoCreateInstance call failed");
    } else if ((hr = link->SetPath(path.c_str())) != S_OK) {
        error = errorOfComStep(hr);
        logSystemFailure(fn, "ExecProcessAsDesktopUser: pTolvaShortCutItem->SetPath(" + path + ") call failed", error);
    } else if ((hr = link->SetArguments(args.c_str())) != S_OK) {
        error = errorOfComStep(hr);
        logSystemFailure(fn, "ExecProcessAsDesktopUser: pTolvaShortCutItem->SetArguments(" + args + ") call failed",
                         error);
    } else if ((hr = link->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) != S_OK ||
               !persist) {
        error = errorOfComStep(hr);
        TDS_LOG_ERROR(fn, "%s", "CreateShortCutItem() - pTolvaShortCutItem->QueryInterface call failed");
    } else {
        HGLOBAL memory = nullptr;
        STATSTG stat = {};
        void* bytes = nullptr;
        if ((hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream)) != S_OK || (hr = persist->Save(stream, TRUE)) != S_OK ||
            (hr = stream->Stat(&stat, STATFLAG_NONAME)) != S_OK || (hr = GetHGlobalFromStream(stream, &memory)) != S_OK) {
            error = errorOfComStep(hr);
        } else if (stat.cbSize.QuadPart > MAXDWORD) {
            error = ERROR_FILE_TOO_LARGE;
        } else if (!(bytes = GlobalLock(memory))) {
            error = lastErrorOr(ERROR_FUNCTION_FAILED);
        } else {
            error = folder.writeFile(kShortcutName, bytes, static_cast<DWORD>(stat.cbSize.QuadPart), false);
            GlobalUnlock(memory);
        }
        if (error != ERROR_SUCCESS)
            TDS_LOG_ERROR(fn, "%s", "CreateShortCutItem() - pTolvaShortCutItemFile->Save call failed");
    }
    release(stream);
    release(persist);
    release(link);
    return error;
}

// Removes the shortcut (as the entry itself) and its folder, which goes only
// when nothing else is in it, as its parent removes an entry. A failure is
// logged with the path; a shortcut that stays keeps its folder.
void removeShortcutAndFolder(HeldFolders& folder) {
    const std::string folderPath = folder.path();
    DWORD error = folder.removeEntry(kShortcutName);
    if (error != ERROR_SUCCESS) {
        logSystemFailure(kDesktopUserFn,
                         "ExecProcessAsDesktopUser: removing the temporary shortcut " + folder.pathOf(kShortcutName),
                         error);
        return;
    }
    error = folder.removeInnermost();
    // Another program's file in it keeps the folder, as it should.
    if (error != ERROR_SUCCESS && error != ERROR_DIR_NOT_EMPTY)
        logSystemFailure(kDesktopUserFn, "ExecProcessAsDesktopUser: removing the folder " + folderPath, error);
}

BOOL sessionOf(DWORD processId, DWORD* sessionId) {
    const desktop_user_launch_internal::DesktopUserHooks& hooks = desktopUserHooks();
    return hooks.processSession ? hooks.processSession(processId, sessionId)
                                : ProcessIdToSessionId(processId, sessionId);
}

// The process of the shell's window, 0 when there is none (or the window
// went meanwhile: the shell has just ended).
DWORD shellWindowProcess() {
    const desktop_user_launch_internal::DesktopUserHooks& hooks = desktopUserHooks();
    if (hooks.shellWindowProcess)
        return hooks.shellWindowProcess();
    DWORD shellProcess = 0;
    if (const HWND shell = GetShellWindow())
        GetWindowThreadProcessId(shell, &shellProcess);
    return shellProcess;
}

// Whether the shell of this session runs, for a launch of program: 0 and
// *shellProcess, or the error (logged). explorer.exe started while no shell
// runs becomes the shell, and so does all that the user opens from it. A
// shell window whose process is of another session is not this session's
// shell.
DWORD findSessionShell(const std::string& program, DWORD* shellProcess) {
    const char* fn = kDesktopUserFn;
    *shellProcess = shellWindowProcess();
    const std::string finding = "ExecProcessAsDesktopUser: finding this session's shell to start " + program;
    if (*shellProcess == 0) {
        // ERROR_NOT_FOUND reads "Element not found": the shell looked for is
        // not there. The logon session and its services are, so their errors
        // would send the reader astray.
        logSystemFailure(fn, finding + " (GetShellWindow)", ERROR_NOT_FOUND);
        return ERROR_NOT_FOUND;
    }
    DWORD ownSession = 0;
    if (!sessionOf(GetCurrentProcessId(), &ownSession)) {
        const DWORD error = lastErrorOr(ERROR_FUNCTION_FAILED);
        logSystemFailure(fn, finding + " (ProcessIdToSessionId of this process)", error);
        return error;
    }
    DWORD shellSession = 0;
    if (!sessionOf(*shellProcess, &shellSession)) {
        // The shell may have ended right after its window was found.
        const DWORD error = lastErrorOr(ERROR_FUNCTION_FAILED);
        logSystemFailure(
            fn, finding + " (ProcessIdToSessionId of the shell's process " + std::to_string(*shellProcess) + ")",
            error);
        return error;
    }
    if (shellSession != ownSession) {
        logSystemFailure(fn,
                         finding + " (the shell's process " + std::to_string(*shellProcess) + " is of session " +
                             std::to_string(shellSession) + ", not " + std::to_string(ownSession) + ")",
                         ERROR_NOT_FOUND);
        return ERROR_NOT_FOUND;
    }
    return 0;
}

// The token that what is started for the desktop user runs with: a primary
// copy of the token of the shell's process, for a launch of program. 0 and
// *token, or the error (logged once). Whatever runs on the shortcut runs as
// the shell's user, never with this process's elevated token: a shell that
// ends after the check, or a program that makes itself the shell window,
// gets the user nothing they did not have. The process is held from its open
// on, so its id names no other; it must still be the shell window's then, or
// the id may have gone to another process since the window was found.
DWORD takeShellToken(const std::string& program, DWORD shellProcess, ScopedWin32Handle* token) {
    const char* fn = kDesktopUserFn;
    const desktop_user_launch_internal::DesktopUserHooks& hooks = desktopUserHooks();
    const std::string taking = "ExecProcessAsDesktopUser: taking the token of the shell's process " +
                               std::to_string(shellProcess) + " to start " + program;
    SetLastError(ERROR_SUCCESS);
    ScopedWin32Handle process(hooks.openShellProcess
                                  ? hooks.openShellProcess(shellProcess)
                                  : OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, shellProcess));
    if (!process.get()) {
        const DWORD error = lastErrorOr(ERROR_INVALID_PARAMETER);
        logSystemFailure(fn, taking + " (OpenProcess)", error);
        return error;
    }
    const DWORD nowShell = shellWindowProcess();
    if (nowShell != shellProcess) {
        logSystemFailure(fn, taking + " (the shell's window is now of process " + std::to_string(nowShell) + ")",
                         ERROR_NOT_FOUND);
        return ERROR_NOT_FOUND;
    }
    HANDLE opened = nullptr;
    if (!OpenProcessToken(process.get(), TOKEN_QUERY | TOKEN_DUPLICATE, &opened)) {
        const DWORD error = lastErrorOr(ERROR_ACCESS_DENIED);
        logSystemFailure(fn, taking + " (OpenProcessToken)", error);
        return error;
    }
    const ScopedWin32Handle shellToken(opened);
    HANDLE primary = nullptr;
    // What CreateProcessWithTokenW asks of the token, and no more.
    if (!DuplicateTokenEx(shellToken.get(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY, nullptr,
                          SecurityImpersonation, TokenPrimary, &primary)) {
        const DWORD error = lastErrorOr(ERROR_ACCESS_DENIED);
        logSystemFailure(fn, taking + " (DuplicateTokenEx)", error);
        return error;
    }
    token->reset(primary);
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

// One call's request to start a program as the desktop user.
struct LaunchRequest {
    std::string program;
    std::string arguments;
    // Set once the request is answered, for a caller that waits for it.
    ScopedWin32Handle served;
    // Told the result on the thread that answers, for a caller that does not
    // wait.
    std::function<void(DWORD)> done;
    DWORD result = 0;
    // Whether the shell was tried, and whether it started.
    bool shellTried = false;
    bool shellStarted = false;
};

// The requests of the process and the one thread that serves them, in the
// order the calls came. The shortcut has one fixed name, and the shell
// opens it on its own time after the explorer.exe started for it has ended:
// the next launch replaces it only once that time is up. This thread waits
// for the shell and for that time; a caller waits for its own request only,
// and a window's thread keeps dispatching its messages meanwhile (Windows
// marks a window that takes no messages for 5 s as not responding).
class LaunchQueue : public ipc::Runnable {
public:
    // Queues the request, starting the thread when needed. 0, or the Windows
    // error (logged) when nothing was queued.
    DWORD submit(const std::shared_ptr<LaunchRequest>& request);
    bool onLaunchThread();
    // Serves one request on the calling thread. Whatever fails on the way is
    // logged and becomes its result (1627); the request is answered all the
    // same, so that nobody waits for it in vain.
    void serve(LaunchRequest& request) noexcept;
    // When the process ends: waits until the requests queued so far are
    // served, all within one bound, then removes the last shortcut after its
    // time. Requests still queued when the bound passes are answered
    // ERROR_OPERATION_ABORTED, and later ones are refused: the thread takes
    // nothing more. May throw (the removal).
    void finish();
    // Once the requests queued so far are served, removes the shortcut that
    // the last one left, after its time (for tests; never on the launch
    // thread).
    void removeLeftShortcutWhenIdle();
    void run() override;

private:
    DWORD start(const LaunchRequest& request, bool* shellTried, bool* shellStarted);
    std::unique_ptr<LeftShortcut> takeLeftShortcut();

    std::mutex lock_;
    std::condition_variable queued_;
    std::condition_variable progressed_;
    std::deque<std::shared_ptr<LaunchRequest>> queue_;
    ipc::Thread thread_;
    bool running_ = false;
    bool serving_ = false;
    bool finishing_ = false;
    std::unique_ptr<LeftShortcut> left_;
};

LaunchQueue& launchQueue() {
    // Never destroyed: its thread may still serve a request while the
    // process ends.
    static LaunchQueue* queue = new LaunchQueue();
    return *queue;
}

// Tells the request's caller its result: done first, then the event that a
// waiting caller waits for, the last touch (that caller may go on at once).
void answer(LaunchRequest& request) {
    if (request.done) {
        guardCallback(TDS_HERE(kDesktopUserFn), 0, [&] {
            request.done(request.result);
            return 0;
        });
    }
    if (request.served.get())
        SetEvent(request.served.get());
}

// The end of the process (main or WinMain returning, through exit): serves
// what is queued within a bound and removes the last shortcut. ExitProcess
// skips it, and the next call removes the shortcut then.
struct EndOfProcess {
    // The process is ending: nothing may leave a destructor now. A failure
    // is logged, and the shortcut stays for the next call.
    ~EndOfProcess() {
        guardCallback(TDS_HERE(kDesktopUserFn), 0, [] {
            launchQueue().finish();
            return 0;
        });
    }
};

void finishAtTheEndOfTheProcess() {
    // The log and the hooks that the launch thread uses are never destroyed
    // (the thread ends only in ExitProcess, after every destructor); made
    // here first all the same, so that the thread never makes them, and
    // waits for the runtime's exit lock to register them, while the process
    // ends.
    Logger::getInstance();
    desktopUserHooks();
    static EndOfProcess atExit;
}

DWORD LaunchQueue::submit(const std::shared_ptr<LaunchRequest>& request) {
    std::lock_guard<std::mutex> guard(lock_);
    if (finishing_) {
        TDS_LOG_ERROR(kDesktopUserFn, "%s", "ExecProcessAsDesktopUser: the process is ending; nothing is started");
        return ERROR_OPERATION_ABORTED;
    }
    if (!thread_.isThread()) {
        finishAtTheEndOfTheProcess();
        try {
            thread_ = ipc::Thread::start(this, false);
            running_ = true;
        } catch (const std::exception& e) {
            TDS_LOG_ERROR(kDesktopUserFn, "ExecProcessAsDesktopUser: %s", e.what());
            return ERROR_FUNCTION_FAILED;
        }
    }
    queue_.push_back(request);
    queued_.notify_one();
    return 0;
}

bool LaunchQueue::onLaunchThread() {
    std::lock_guard<std::mutex> guard(lock_);
    // Only while it runs: once it has ended its id may name another thread.
    return running_ && thread_.getId() == GetCurrentThreadId();
}

void LaunchQueue::run() {
    for (;;) {
        std::shared_ptr<LaunchRequest> request;
        {
            std::unique_lock<std::mutex> guard(lock_);
            queued_.wait(guard, [this] { return !queue_.empty() || finishing_; });
            // Finishing with nothing queued (or the end of the process gave
            // up on the rest): the end of the process removes the last
            // shortcut, or leaves it.
            if (queue_.empty()) {
                running_ = false;
                return;
            }
            request = std::move(queue_.front());
            queue_.pop_front();
            serving_ = true;
        }
        serve(*request);
        std::lock_guard<std::mutex> guard(lock_);
        serving_ = false;
        progressed_.notify_all();
    }
}

void LaunchQueue::finish() {
    std::unique_ptr<LeftShortcut> left;
    std::deque<std::shared_ptr<LaunchRequest>> unserved;
    bool served = false;
    {
        std::unique_lock<std::mutex> guard(lock_);
        finishing_ = true;
        queued_.notify_all();
        // One bound for the whole wait, however many requests are queued: a
        // launch takes the last one's time to open it and its own wait for
        // the shell, and the end of the process waits no longer than one
        // launch and some slack.
        const desktop_user_launch_internal::DesktopUserHooks& hooks = desktopUserHooks();
        const auto bound = std::chrono::milliseconds(static_cast<int64_t>(hooks.shellWaitMs) +
                                                     2 * static_cast<int64_t>(hooks.shellOpenGraceMs) +
                                                     static_cast<int64_t>(hooks.finishSlackMs));
        served = progressed_.wait_for(guard, bound, [this] { return !serving_ && queue_.empty(); });
        if (served)
            left = std::move(left_);
        else
            // The thread ends only in ExitProcess, after every destructor of
            // the process: it finishes the launch in hand, which keeps its
            // shortcut as ExitProcess would, and finds nothing more queued.
            unserved.swap(queue_);
    }
    if (served) {
        removeLeftShortcut(std::move(left));
        return;
    }
    TDS_LOG_ERROR(kDesktopUserFn, "%s",
                  "ExecProcessAsDesktopUser: a launch did not end before the process; its shortcut stays");
    if (unserved.empty())
        return;
    TDS_LOG_ERROR(kDesktopUserFn, "ExecProcessAsDesktopUser: the process is ending; %lu queued launches are not started",
                  static_cast<unsigned long>(unserved.size()));
    for (const std::shared_ptr<LaunchRequest>& request : unserved) {
        request->result = ERROR_OPERATION_ABORTED;
        answer(*request);
    }
}

void LaunchQueue::removeLeftShortcutWhenIdle() {
    std::unique_ptr<LeftShortcut> left;
    {
        std::unique_lock<std::mutex> guard(lock_);
        progressed_.wait(guard, [this] { return !serving_ && queue_.empty(); });
        left = std::move(left_);
    }
    removeLeftShortcut(std::move(left));
}

std::unique_ptr<LeftShortcut> LaunchQueue::takeLeftShortcut() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::move(left_);
}

void LaunchQueue::serve(LaunchRequest& request) noexcept {
    // An exception that left here would end the launch thread in the middle
    // of a request: every caller that waits for one would wait for ever.
    try {
        // The shortcut that the last launch left goes first, after its time.
        removeLeftShortcut(takeLeftShortcut());
        request.result = start(request, &request.shellTried, &request.shellStarted);
    } catch (const std::exception& e) {
        TDS_LOG_IN_CALLBACK(Logger::ERROR_LEVEL, kDesktopUserFn, "ExecProcessAsDesktopUser: %s", e.what());
        request.result = ERROR_FUNCTION_FAILED;
    } catch (...) {
        logCaughtException(TDS_HERE(kDesktopUserFn));
        request.result = ERROR_FUNCTION_FAILED;
    }
    answer(request);
}

// Makes the shortcut, runs the shell on it and leaves the shortcut for the
// shell. 0 once the shell was started, else the Windows error. Without the
// session's shell, nothing is made or started.
DWORD LaunchQueue::start(const LaunchRequest& request, bool* shellTried, bool* shellStarted) {
    const char* fn = kDesktopUserFn;
    const std::string& program = request.program;
    const std::string& args = request.arguments;
    const desktop_user_launch_internal::DesktopUserHooks& hooks = desktopUserHooks();
    DWORD shellProcess = 0;
    const DWORD noShell = findSessionShell(program, &shellProcess);
    if (noShell != 0)
        return noShell;
    ScopedWin32Handle shellToken;
    const DWORD noToken = takeShellToken(program, shellProcess, &shellToken);
    if (noToken != 0)
        return noToken;
    std::string shellProgram;
    std::string base;
    try {
        if (hooks.shellProgram)
            shellProgram = hooks.shellProgram();
        else
            shellProgram = FileUtils::combinePath(SysInfo::isWow64() ? SysInfo::getSystem32Dir()
                                                                     : SysInfo::getSystemWindowsDir(),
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
        logSystemFailure(fn, "Removing " + linkPath, folderError);
        return folderError;
    }

    const HRESULT init = CoInitialize(nullptr);
    const DWORD linkError = createShortcut(program, args, *folder);
    // Only a successful CoInitialize (S_OK or S_FALSE) is to be balanced; a
    // thread already in another apartment keeps its own initialisation.
    if (SUCCEEDED(init))
        CoUninitialize();
    if (linkError != 0) {
        folder->removeInnermost();
        logSystemFailure(fn, "ExecProcessAsDesktopUser failed to create temporary shortcut", linkError);
        return linkError;
    }
    // The shell gets the shortcut by its path: held from here on, and the
    // path checked to name it, right before it is handed on.
    HeldFile shortcut;
    DWORD checked = shortcut.hold(folder, kShortcutName);
    if (checked == 0)
        checked = shortcut.checkPath();
    if (checked != 0) {
        logSystemFailure(fn, "Checking " + linkPath, checked);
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
        // As the shell's user, never with this process's token.
        executor.setToken(shellToken.get());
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

// Hands the request to the launch thread and, unless it is to run in the
// background, waits for it while dispatching the calling thread's messages.
// A request made on the launch thread itself is served there at once.
DWORD runRequest(const std::shared_ptr<LaunchRequest>& request) {
    LaunchQueue& queue = launchQueue();
    if (queue.onLaunchThread()) {
        queue.serve(*request);
        return 0;
    }
    const DWORD handed = queue.submit(request);
    if (handed != 0 || !request->served.get())
        return handed;
    // The thread's windows keep answering meanwhile; a second link clicked
    // on them queues behind this one.
    WaitDispatchingMessages(request->served.get(), QuitMessage::KeepForTheCaller);
    // The dispatching wait ends early only when the wait itself fails.
    WaitForSingleObject(request->served.get(), INFINITE);
    return 0;
}

// Gives the request the event that tells its caller it was answered: 0, or
// the Windows error (logged).
DWORD newServedEvent(LaunchRequest& request) {
    request.served.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (request.served.get())
        return 0;
    const DWORD error = lastErrorOr(ERROR_FUNCTION_FAILED);
    logSystemFailure(kDesktopUserFn, "ExecProcessAsDesktopUser: CreateEvent", error);
    return error;
}

// A request to start program with args, after the entry's trace line; null
// (logged) for a path of blanks only.
std::shared_ptr<LaunchRequest> newRequest(const std::string& path, const std::string& args) {
    const std::string program = tstrings::trim(path, kBlanks);
    if (program.empty()) {
        TDS_LOG_ERROR(kDesktopUserFn, "%s", "ExecProcessAsDesktopUser: appPath is empty");
        return nullptr;
    }
    std::shared_ptr<LaunchRequest> request = std::make_shared<LaunchRequest>();
    request->program = program;
    request->arguments = args;
    return request;
}

}  // namespace

namespace desktop_user_launch_internal {
void setDesktopUserHooksForTesting(const DesktopUserHooks& hooks) { desktopUserHooks() = hooks; }

void removePendingDesktopUserShortcut() { launchQueue().removeLeftShortcutWhenIdle(); }
}  // namespace desktop_user_launch_internal

DWORD DesktopUserLaunch::ExecProcessAsDesktopUser(const std::string& path, const std::string& args, bool* started) {
    FunctionTracer tracer(Logger::getInstance(), Logger::TRACE, __FILE__, __LINE__, kDesktopUserFn,
                          "Executor::ExecProcessAsDesktopUser");
    const std::shared_ptr<LaunchRequest> request = newRequest(path, args);
    if (!request)
        return ERROR_FUNCTION_FAILED;
    DWORD result = newServedEvent(*request);
    if (result == 0)
        result = runRequest(request);
    if (result != 0)
        return result;
    if (started && request->shellTried)
        *started = request->shellStarted;
    return request->result;
}

DWORD DesktopUserLaunch::ExecProcessAsDesktopUserInBackground(const std::string& path, const std::string& args,
                                                              std::function<void(DWORD result)> done) {
    FunctionTracer tracer(Logger::getInstance(), Logger::TRACE, __FILE__, __LINE__, kDesktopUserFn,
                          "Executor::ExecProcessAsDesktopUserInBackground");
    const std::shared_ptr<LaunchRequest> request = newRequest(path, args);
    if (!request)
        return ERROR_FUNCTION_FAILED;
    request->done = std::move(done);
    return runRequest(request);
}
