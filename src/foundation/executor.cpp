/*
 * Starts an outside program and, as set, waits for it. The constructor cleans the path and builds
 * a quoted command line, which setArguments may rebuild. exec calls startExecution, which runs
 * prepareStartup (startup info, hiding, an optional output pipe) and then CreateProcessA, or
 * startWithToken when a token is set. finishExecution then owns the process handles and waits as
 * configured. Each static entry point builds a one-shot Executor inside runEntry and reports
 * through *started whether the program started.
 */
#include "foundation/executor.h"

#include <vector>

#include "foundation/executor_internal.h"
#include "foundation/handle_release.h"
#include "foundation/logger.h"
#include "foundation/message_wait.h"
#include "foundation/tstrings.h"

namespace {

const char kBlanks[] = " \t";

// Only ExecutorError is caught and logged, with its text after prefix, and turned into
// ERROR_FUNCTION_FAILED (1627). That is the value the entry points document for an empty path. Any
// other exception passes through to the caller.
template <class Fn>
DWORD runEntry(const char* function, const char* prefix, Fn&& body) {
    try {
        return body();
    } catch (const Executor::ExecutorError& e) {
        TDS_LOG_ERROR(function, "%s%s", prefix, e.what());
        return ERROR_FUNCTION_FAILED;
    }
}

executor_internal::StartWithTokenHook& startWithTokenHook() {
    // Never destroyed: a launch thread may start a program while the process
    // ends.
    static auto* hook = new executor_internal::StartWithTokenHook();
    return *hook;
}

}  // namespace

namespace executor_internal {
// startWithToken calls the hook only when it is non-empty, so assigning an empty function brings
// back CreateProcessWithTokenW.
void setStartWithTokenHookForTesting(StartWithTokenHook hook) { startWithTokenHook() = std::move(hook); }
}  // namespace executor_internal

Executor::Executor(const std::string& applicationPath) {
    std::string path = tstrings::trim(applicationPath, kBlanks);
    // Example: `  "C:\a b\x.exe"\t` trims to `"C:\a b\x.exe"`, and one pair of quotes is stripped
    // to give C:\a b\x.exe. A lone `"` has size 1 and is kept as the path.
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = path.substr(1, path.size() - 2);
    // A pair of quotes around nothing is as empty as no text at all.
    if (path.empty()) {
        TDS_LOG_ERROR("Executor::Executor", "%s", "Executor: applicationPath is empty");
        throw ExecutorError("applicationPath is empty");
    }
    applicationPath_ = path;
    // Without setArguments, the command line is just the quoted path, so the program gets no
    // arguments.
    commandLine_ = "\"" + applicationPath_ + "\"";
}

Executor::~Executor() { closePipe(); }

void Executor::closePipe() {
    closeWin32Handle(pipeRead_);
    closeWin32Handle(pipeWrite_);
    pipeRead_ = pipeWrite_ = nullptr;
}

void Executor::setArguments(const std::string& arguments) {
    arguments_ = tstrings::trim(arguments, kBlanks);
    const std::string quoted = "\"" + applicationPath_ + "\"";
    if (arguments_.empty()) {
        commandLine_ = quoted;
        return;
    }
    // Trace with path C:\x.exe. The arguments `C:\x.exe -v` give i=0 and the command line
    // `"C:\x.exe" -v`. The arguments `"C:\x.exe" -v` give i=1 and are used whole. The arguments
    // `-v` give npos and become `"C:\x.exe" -v`. A match at any other position also falls to the
    // last branch.
    const size_t i = arguments_.find(applicationPath_);
    if (i == 0)
        commandLine_ = quoted + arguments_.substr(applicationPath_.size());
    else if (i == 1 && arguments_[0] == '"')
        commandLine_ = arguments_;
    else
        commandLine_ = quoted + " " + arguments_;
}

void Executor::prepareStartup() {
    // The startup and process structures start empty on each call, so flags from an earlier exec
    // do not carry into the startup info.
    ZeroMemory(&startupInfo_, sizeof startupInfo_);
    startupInfo_.cb = sizeof startupInfo_;
    ZeroMemory(&processInformation_, sizeof processInformation_);
    // Only the value 1 hides the window; any other value leaves the default window behaviour.
    if (hidden_ == 1) {
        startupInfo_.dwFlags |= STARTF_USESHOWWINDOW;
        startupInfo_.wShowWindow = SW_HIDE;
        creationFlags_ = CREATE_NO_WINDOW;
    }
    if (usePipe_) {
        // The pipe is made inheritable so the child receives the write end as stdout and stderr.
        // The read end's inherit flag is then cleared, so the read end stays with this process
        // only.
        SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
        if (CreatePipe(&pipeRead_, &pipeWrite_, &inheritable, 0) &&
            SetHandleInformation(pipeRead_, HANDLE_FLAG_INHERIT, 0)) {
            startupInfo_.dwFlags |= STARTF_USESTDHANDLES;
            startupInfo_.hStdOutput = pipeWrite_;
            startupInfo_.hStdError = pipeWrite_;
            inheritHandles_ = TRUE;
            TDS_LOG_INFO("Executor::prepareStartup", "%s", "Create pipe SUCCESS");
        } else {
            // If either step fails, both ends are closed and nulled, and the program starts
            // without redirected output.
            closePipe();
            TDS_LOG_INFO("Executor::prepareStartup", "%s", "Create pipe FAILURE");
        }
    }
}

BOOL Executor::startExecution() {
    TDS_LOG_INFO("Executor::startExecution", "Executor.exec(): %s", commandLine_.c_str());
    prepareStartup();
    if (token_)
        return startWithToken();
    const char* folder = currentDirectory_.empty() ? nullptr : currentDirectory_.c_str();
    // CreateProcessA takes a writable command-line buffer, so a null-terminated copy is passed
    // instead of commandLine_.c_str().
    std::vector<char> writable(commandLine_.begin(), commandLine_.end());
    writable.push_back('\0');
    return CreateProcessA(applicationPath_.c_str(), writable.data(), processAttributes_, threadAttributes_,
                          inheritHandles_, creationFlags_, environment_, folder, &startupInfo_, &processInformation_);
}

BOOL Executor::startWithToken() {
    // The token's user gets the environment of their own profile (a null
    // block), not this process's; the call takes UTF-16 only. It knows no
    // CREATE_NO_WINDOW and inherits no handles: a hidden program is asked
    // to show no window, and nothing of this process is passed on.
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // Only the show-window request is carried over from startupInfo_. The standard handles set up
    // for a pipe are dropped.
    startup.dwFlags = startupInfo_.dwFlags & STARTF_USESHOWWINDOW;
    startup.wShowWindow = startupInfo_.wShowWindow;
    const std::wstring application = tstrings::acpToUtf16(applicationPath_);
    // Kept non-const because CreateProcessWithTokenW, and the hook, take the command line as a
    // writable buffer.
    std::wstring commandLine = tstrings::acpToUtf16(commandLine_);
    const std::wstring folder = tstrings::acpToUtf16(currentDirectory_);
    if (startWithTokenHook())
        return startWithTokenHook()(token_, application, commandLine, folder, &startup, &processInformation_);
    return CreateProcessWithTokenW(token_, LOGON_WITH_PROFILE, application.c_str(), &commandLine[0], 0, nullptr,
                                   folder.empty() ? nullptr : folder.c_str(), &startup, &processInformation_);
}

DWORD Executor::finishExecution() {
    const char* fn = "Executor::finishExecution";
    HANDLE process = processInformation_.hProcess;
    if (process == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        logSystemFailure(fn, "Executor.finishExecution()", error);
        return error;
    }
    // From here on, both handles are closed on every return path. The fields are nulled so the
    // structure no longer refers to closed handles.
    ScopedWin32Handle processHolder(process);
    ScopedWin32Handle threadHolder(processInformation_.hThread);
    processInformation_.hProcess = processInformation_.hThread = nullptr;
    DWORD result = 0;
    // With no wait and no message pumping, the handles are closed at once and the start alone
    // counts as success.
    if (wait_ == 0 && !pumpMessages_)
        return 0;
    if (wait_ == 0) {
        // result stays 0 on this path, so timedOut_ ends up false and the exit code is read below.
        WaitDispatchingMessages(process, QuitMessage::Drop);
    } else {
        result = WaitForSingleObject(process, timeoutMs_);
        TDS_LOG_INFO(fn, "Executor.finishExecution(): WaitForSingleObject exited with code %lu",
                     static_cast<unsigned long>(result));
    }
    // Example: with timeoutMs_ 5000 and a program that runs for 10 s, the wait returns
    // WAIT_TIMEOUT (258) and timedOut_ becomes true. Without termination, exec returns 258 while
    // the program keeps running.
    timedOut_ = wait_ != 0 && result == WAIT_TIMEOUT;
    if (timedOut_ && !terminateOnTimeout_) {
        TDS_LOG_INFO(fn, "%s", "Executor.finishExecution(): The timeout is elapsed. The process keeps running.");
        return result;
    }
    // This branch is reached only when terminateOnTimeout_ is true. It returns 258 rather than the
    // exit code 1 given to the terminated program.
    if (result == WAIT_TIMEOUT) {
        TDS_LOG_INFO(fn, "%s", "Executor.finishExecution(): The timeout is elapsed. Terminating Process.");
        TerminateProcess(process, 1);
        return result;
    }
    // If the exit code cannot be read, the error code takes its place as the result.
    if (!GetExitCodeProcess(process, &result)) {
        result = GetLastError();
        logSystemFailure(fn, "Executor.finishExecution(): GetExitCodeProcess()", result);
    }
    TDS_LOG_INFO(fn, "Executor.finishExecution(): ExitCode = %lu", static_cast<unsigned long>(result));
    if (result != 0)
        logSystemFailure(fn, "Executor.finishExecution(): Process execution ", GetLastError());
    return result;
}

DWORD Executor::exec() {
    timedOut_ = false;
    // started_ and timedOut_ are reset on every exec, so started() and timedOut() describe the
    // latest call only.
    started_ = startExecution() != FALSE;
    if (!started_) {
        const DWORD error = GetLastError();
        logSystemFailure("Executor::exec",
                         token_ ? "Executor.exec(): CreateProcessWithTokenW" : "Executor.exec(): CreateProcess", error);
        // A failed start with no error set is a failure all the same.
        return error != 0 ? error : ERROR_FUNCTION_FAILED;
    }
    return finishExecution();
}

DWORD Executor::ExecProcess(const std::string& path, const std::string& args, unsigned hidden, bool* started) {
    return runEntry("Executor::ExecProcess", "ExecutorError in Executor::ExecProcess ", [&]() -> DWORD {
        Executor executor(path);
        executor.setArguments(args);
        executor.setHidden(hidden);
        const DWORD result = executor.exec();
        if (started)
            *started = executor.started();
        // Closes the pipe right after the run; the destructor would also close it when executor
        // leaves scope.
        executor.closePipe();
        return result;
    });
}

DWORD Executor::ExecProcessWaitForFinish(const std::string& path, const std::string& args, unsigned hidden,
                                         DWORD timeoutMs, bool* started, const std::string& currentDirectory) {
    return runEntry("Executor::ExecProcessWaitForFinish", "ExecutorError in Executor::ExecProcessWaitForFinish ",
                    [&]() -> DWORD {
                        Executor executor(path);
                        executor.setArguments(args);
                        executor.setHidden(hidden);
                        executor.setWait(1);
                        executor.setTimeout(timeoutMs);
                        executor.setCurrentDirectory(currentDirectory);
                        const DWORD result = executor.exec();
                        if (started)
                            *started = executor.started();
                        executor.closePipe();
                        return result;
                    });
}

DWORD Executor::ExecProcessWithAtlMessageLoop(const std::string& path, const std::string& args, unsigned hidden,
                                              bool* started) {
    return runEntry("Executor::ExecProcessWithAtlMessageLoop",
                    "ExecutorError in Executor::ExecProcessWithAtlMessageLoop ", [&]() -> DWORD {
                        Executor executor(path);
                        executor.setArguments(args);
                        executor.setHidden(hidden);
                        executor.setPumpMessages(true);
                        const DWORD result = executor.exec();
                        if (started)
                            *started = executor.started();
                        executor.closePipe();
                        return result;
                    });
}

