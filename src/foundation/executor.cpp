#include "foundation/executor.h"

#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/admin_only.h"
#include "foundation/executor_internal.h"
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

executor_internal::DesktopUserHooks& desktopUserHooks() {
    static executor_internal::DesktopUserHooks hooks;
    return hooks;
}

void logSystemFailure(const char* function, const char* what, DWORD code) {
    TDS_LOG_ERROR(function, "%s failed with %s", what, formatSystemError(code).c_str());
}

// Waits for the object while dispatching the thread's messages, so that
// the caller's windows (the progress window, a page) keep painting and
// answering. A quit message is taken off the queue: dropped, since the
// caller's loop is not ours to end, or with keepQuit posted again once the
// wait is over, for the loop that the caller returns to.
void waitDispatchingMessages(HANDLE object, bool keepQuit) {
    bool quit = false;
    WPARAM quitCode = 0;
    DWORD r = MsgWaitForMultipleObjectsEx(1, &object, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    while (r == WAIT_OBJECT_0 + 1) {
        MSG peeked;
        bool signalled = false;
        while (!signalled && PeekMessageA(&peeked, nullptr, 0, 0, PM_NOREMOVE)) {
            MSG msg;
            BOOL got = FALSE;
            if (peeked.hwnd && IsWindowUnicode(peeked.hwnd)) {
                if ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
            } else if ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            if (got == 0 && keepQuit) {
                quit = true;
                quitCode = msg.wParam;
            }
            signalled = WaitForSingleObject(object, 0) == WAIT_OBJECT_0;
        }
        if (signalled)
            break;
        r = MsgWaitForMultipleObjectsEx(1, &object, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    if (quit)
        PostQuitMessage(static_cast<int>(quitCode));
}

template <class Fn>
DWORD runEntry(const char* function, const char* prefix, Fn&& body) {
    try {
        return body();
    } catch (const Executor::ExecutorError& e) {
        TDS_LOG_ERROR(function, "%s%s", prefix, e.what());
        return ERROR_FUNCTION_FAILED;
    }
}

template <class T>
void release(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

const char kDesktopUserFn[] = "Executor::ExecProcessAsDesktopUser";

bool isMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

DWORD attributesOf(const std::string& path) {
    const executor_internal::DesktopUserHooks& hooks = desktopUserHooks();
    return hooks.fileAttributes ? hooks.fileAttributes(path) : GetFileAttributesA(path.c_str());
}

// The owner's SID as text; empty when it cannot be read.
std::string ownerOf(const std::string& path) {
    if (desktopUserHooks().ownerSid)
        return desktopUserHooks().ownerSid(path);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                              OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                                              &descriptor);
    if (error != ERROR_SUCCESS) {
        logSystemFailure(kDesktopUserFn, "ExecProcessAsDesktopUser: GetNamedSecurityInfo", error);
        return std::string();
    }
    std::string text;
    LPSTR sid = nullptr;
    if (owner && ConvertSidToStringSidA(owner, &sid)) {
        text = sid;
        LocalFree(sid);
    }
    LocalFree(descriptor);
    return text;
}

bool ownedByAdministrators(const std::string& path) {
    PSID sid = nullptr;
    const std::string text = ownerOf(path);
    if (text.empty() || !ConvertStringSidToSidA(text.c_str(), &sid))
        return false;
    const bool administrative = IsAdministrativeSid(sid);
    LocalFree(sid);
    return administrative;
}

// Opens the entry at path itself, never what a link there points to.
HANDLE openEntry(const std::string& path, DWORD access, DWORD share) {
    return CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// An ANSI name exactly as the wide one, else empty.
std::string exactAnsi(const wchar_t* name, size_t length) {
    std::string out;
    return length > 0 && length <= MAX_PATH && tstrings::toAcpExact(std::wstring(name, length), out) ? out
                                                                                                      : std::string();
}

// The names in the folder that the handle holds open, read through that
// handle, so they are the entries of the very folder that was checked. A name without
// an exact ANSI form is given by its short name. Answers 0 or the Windows
// error (ERROR_INVALID_NAME for a name that has no ANSI form at all).
DWORD listFolder(HANDLE folder, std::vector<std::string>* names) {
    std::vector<LONGLONG> buffer(8192);
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(folder, kind, buffer.data(),
                                          static_cast<DWORD>(buffer.size() * sizeof(LONGLONG)))) {
            const DWORD error = GetLastError();
            return error == ERROR_NO_MORE_FILES ? 0 : error;
        }
        kind = FileIdBothDirectoryInfo;
        const char* at = reinterpret_cast<const char*>(buffer.data());
        for (;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            const std::wstring wide(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (wide != L"." && wide != L"..") {
                std::string name = exactAnsi(wide.data(), wide.size());
                if (name.empty())
                    name = exactAnsi(info->ShortName, info->ShortNameLength / sizeof(wchar_t));
                if (name.empty())
                    return ERROR_INVALID_NAME;
                names->push_back(name);
            }
            if (info->NextEntryOffset == 0)
                break;
            at += info->NextEntryOffset;
        }
    }
}

// Removes the entry at path without following any link on the way, as the
// elevated process must in a folder that a user could write: a junction,
// mount point or symbolic link goes as the link itself; a real folder is
// held open without delete sharing (so nobody can rename it or put a link in
// its place meanwhile), emptied the same way and deleted through that
// handle. Answers 0 (also when nothing is there) or the Windows error.
DWORD removeEntry(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return isMissing(error) ? 0 : error;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // Both remove the link, never its target.
        const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(path.c_str())
                                                                     : DeleteFileA(path.c_str());
        return removed ? 0 : GetLastError();
    }
    ScopedWin32Handle entry(
        openEntry(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE));
    if (entry.get() == INVALID_HANDLE_VALUE)
        return GetLastError();
    // What is open must be what was looked at: the path may have changed in between.
    const DWORD opened = attributesOf(path);
    if (opened == INVALID_FILE_ATTRIBUTES || (opened & FILE_ATTRIBUTE_REPARSE_POINT) ||
        ((opened ^ attributes) & FILE_ATTRIBUTE_DIRECTORY))
        return ERROR_ACCESS_DENIED;
    if (opened & FILE_ATTRIBUTE_DIRECTORY) {
        std::vector<std::string> names;
        const DWORD error = listFolder(entry.get(), &names);
        if (error != 0)
            return error;
        for (const std::string& name : names) {
            const DWORD removed = removeEntry(path + "\\" + name);
            if (removed != 0)
                return removed;
        }
    } else if (opened & FILE_ATTRIBUTE_READONLY) {
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(entry.get(), FileBasicInfo, &basic, sizeof basic))
            return GetLastError();
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(entry.get(), FileDispositionInfo, &disposition, sizeof disposition)
               ? 0
               : GetLastError();
}

// Converts the shortcut folder's access list. False with the last error set.
bool shortcutFolderDescriptor(PSECURITY_DESCRIPTOR* descriptor) {
    return ConvertStringSecurityDescriptorToSecurityDescriptorA(executor_internal::kShortcutFolderSddl,
                                                                SDDL_REVISION_1, descriptor, nullptr) != FALSE;
}

void tellFolderSecured(const std::string& path) {
    if (desktopUserHooks().folderSecured)
        desktopUserHooks().folderSecured(path, executor_internal::kShortcutFolderSddl);
}

// Makes the folder with the shortcut folder's access list; fails when
// anything is there already. False with the last error set.
bool createProtectedFolder(const std::string& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!shortcutFolderDescriptor(&descriptor))
        return false;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    const BOOL made = CreateDirectoryA(path.c_str(), &attributes);
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    if (made)
        tellFolderSecured(path);
    SetLastError(error);
    return made != FALSE;
}

// Sets the shortcut folder's access list on a folder kept as found: one that
// an older version made carries the inherited list, which lets every user
// add files to it.
DWORD protectFolder(HANDLE folder, const std::string& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!shortcutFolderDescriptor(&descriptor))
        return GetLastError();
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    DWORD error = ERROR_INVALID_SECURITY_DESCR;
    if (GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) && present)
        error = SetSecurityInfo(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, acl, nullptr);
    LocalFree(descriptor);
    if (error == ERROR_SUCCESS)
        tellFolderSecured(path);
    return error;
}

// Makes the shortcut folder ours, or refuses: a folder found as a link or
// mount point, or owned by anyone but the administrators, is removed and made
// again with the protected access list; a parent that is a link is refused.
// On success *pinned holds the folder open without delete sharing, so that
// until it is closed nobody can rename the folder away or put a link in its
// place. Answers 0 or the Windows error, logged.
DWORD secureShortcutFolder(const std::string& parent, const std::string& folder, ScopedWin32Handle* pinned) {
    const char* fn = kDesktopUserFn;
    const DWORD parentAttributes = attributesOf(parent);
    if (parentAttributes != INVALID_FILE_ATTRIBUTES && (parentAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        TDS_LOG_ERROR(fn, "ExecProcessAsDesktopUser: %s is a link", parent.c_str());
        return ERROR_ACCESS_DENIED;
    }
    DWORD attributes = attributesOf(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (!isMissing(error)) {
            logSystemFailure(fn, "ExecProcessAsDesktopUser: GetFileAttributes", error);
            return error;
        }
    } else {
        const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(attributes & FILE_ATTRIBUTE_DIRECTORY);
        if (link || !ownedByAdministrators(folder)) {
            TDS_LOG_INFO(fn, "ExecProcessAsDesktopUser: %s is %s; it is made again", folder.c_str(),
                         link ? "a link or not a folder" : "not owned by the administrators");
            const DWORD error = removeEntry(folder);
            if (error != 0) {
                logSystemFailure(fn, ("ExecProcessAsDesktopUser: removing " + folder).c_str(), error);
                return error;
            }
            attributes = INVALID_FILE_ATTRIBUTES;
        }
    }
    const bool made = attributes == INVALID_FILE_ATTRIBUTES;
    if (made && !createProtectedFolder(folder)) {
        const DWORD error = GetLastError();
        logSystemFailure(fn, "ExecProcessAsDesktopUser: CreateDirectory", error);
        return error;
    }
    const DWORD access = made ? FILE_READ_ATTRIBUTES : FILE_READ_ATTRIBUTES | READ_CONTROL | WRITE_DAC;
    pinned->reset(openEntry(folder, access, FILE_SHARE_READ | FILE_SHARE_WRITE));
    if (pinned->get() == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        logSystemFailure(fn, "ExecProcessAsDesktopUser: CreateFile", error);
        return error;
    }
    // The folder open now must be the one made or checked above.
    const DWORD opened = attributesOf(folder);
    if (opened == INVALID_FILE_ATTRIBUTES || (opened & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(opened & FILE_ATTRIBUTE_DIRECTORY) || (!made && !ownedByAdministrators(folder))) {
        TDS_LOG_ERROR(fn, "ExecProcessAsDesktopUser: %s changed while it was checked", folder.c_str());
        pinned->reset();
        return ERROR_ACCESS_DENIED;
    }
    if (!made) {
        const DWORD error = protectFolder(pinned->get(), folder);
        if (error != ERROR_SUCCESS) {
            logSystemFailure(fn, "ExecProcessAsDesktopUser: SetSecurityInfo", error);
            pinned->reset();
            return error;
        }
    }
    return 0;
}

// Writes bytes to a file that this call creates: never through one that is
// there already.
DWORD writeNewFile(const std::string& path, const void* bytes, DWORD size) {
    ScopedWin32Handle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        logSystemFailure(kDesktopUserFn, "ExecProcessAsDesktopUser: CreateFile", error);
        return error;
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes, size, &written, nullptr) || written != size) {
        const DWORD error = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
        logSystemFailure(kDesktopUserFn, "ExecProcessAsDesktopUser: WriteFile", error);
        file.reset();
        DeleteFileA(path.c_str());
        return error;
    }
    return 0;
}

// Writes a new shell link at linkPath that starts path with args: the link
// object saves itself to memory and the bytes go to a file created new
// (saving to the path would open a file already there). Returns whether it
// was written; *error gets the last error of the failing step.
bool createShortcut(const std::string& path, const std::string& args, const std::string& linkPath,
                    DWORD* error) {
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
            *error = writeNewFile(linkPath, bytes, static_cast<DWORD>(stat.cbSize.QuadPart));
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

// The shortcut that a launch left for the shell, with its folder held open
// (pinned) until the shortcut goes.
struct LeftShortcut {
    std::string link;
    std::string folder;
    ScopedWin32Handle pinned;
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
    DeleteFileA(left->link.c_str());
    left->pinned.reset();
    RemoveDirectoryA(left->folder.c_str());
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
    // Serves one launch on the calling thread.
    void serve(DesktopLaunch& launch);
    // When the process ends: waits until the launches queued so far are
    // served, then removes the last shortcut after its time. Launches
    // queued later are refused.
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
    unsigned long served_ = 0;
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
    ~LaunchesAtExit() { desktopLauncher().finish(); }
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
        ++served_;
        progressed_.notify_all();
    }
}

void DesktopLauncher::finish() {
    std::unique_ptr<LeftShortcut> left;
    {
        std::unique_lock<std::mutex> guard(lock_);
        finishing_ = true;
        queued_.notify_all();
        // A launch takes the last one's time to open it and its own wait for
        // the shell; a thread that is stuck longer (it cannot come back while
        // the process ends) keeps its shortcut, as ExitProcess would.
        const executor_internal::DesktopUserHooks& hooks = desktopUserHooks();
        const auto bound = std::chrono::milliseconds(static_cast<int64_t>(hooks.shellWaitMs) +
                                                     2 * static_cast<int64_t>(hooks.shellOpenGraceMs) + 60000);
        while (serving_ || !queue_.empty()) {
            const unsigned long before = served_;
            if (!progressed_.wait_for(guard, bound, [&] { return served_ != before; })) {
                TDS_LOG_ERROR(kDesktopUserFn, "%s",
                              "ExecProcessAsDesktopUser: a launch did not end before the process; its shortcut stays");
                return;
            }
        }
        left = std::move(left_);
    }
    removeLeftShortcut(std::move(left));
}

std::unique_ptr<LeftShortcut> DesktopLauncher::takeLeftShortcut() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::move(left_);
}

void DesktopLauncher::serve(DesktopLaunch& launch) {
    // The shortcut that the last launch left goes first, after its time.
    removeLeftShortcut(takeLeftShortcut());
    if (!launch.removeOnly) {
        try {
            launch.result = start(launch, &launch.shellTried, &launch.shellStarted);
        } catch (const std::exception& e) {
            TDS_LOG_ERROR(kDesktopUserFn, "ExecProcessAsDesktopUser: %s", e.what());
            launch.result = ERROR_FUNCTION_FAILED;
        } catch (...) {
            TDS_LOG_UNKNOWN_EXCEPTION(kDesktopUserFn);
            launch.result = ERROR_FUNCTION_FAILED;
        }
    }
    if (launch.done) {
        try {
            launch.done(launch.result);
        } catch (const std::exception& e) {
            TDS_LOG_EXCEPTION(kDesktopUserFn, e);
        } catch (...) {
            TDS_LOG_UNKNOWN_EXCEPTION(kDesktopUserFn);
        }
    }
    // The last touch: a waiting caller may go on at once.
    if (launch.served.get())
        SetEvent(launch.served.get());
}

// Makes the shortcut, runs the shell on it and leaves the shortcut for the
// shell. 0 once the shell was started, else the Windows error.
DWORD DesktopLauncher::start(const DesktopLaunch& launch, bool* shellTried, bool* shellStarted) {
    const char* fn = kDesktopUserFn;
    const std::string& program = launch.program;
    const std::string& args = launch.arguments;
    const executor_internal::DesktopUserHooks& hooks = desktopUserHooks();
    std::string shellProgram;
    std::string parentFolder;
    std::string linkFolder;
    try {
        if (hooks.shellProgram)
            shellProgram = hooks.shellProgram();
        else
            shellProgram = FileUtils::combinePath(SysInfo::isWow64() ? SysInfo::getSystem32Dir()
                                                                     : SysInfo::getWindowsDir(),
                                                  "explorer.exe");
        const std::string base = hooks.commonAppDataDir ? hooks.commonAppDataDir() : SysInfo::getCommonAppDataDir();
        if (base.empty())
            throw std::runtime_error("common application data folder is empty");
        parentFolder = base + "\\Quorvane";
        CreateDirectoryA(parentFolder.c_str(), nullptr);
        linkFolder = parentFolder + "\\tmpinstall";
    } catch (const std::runtime_error& e) {
        // Without the folders the shell would be looked for by a relative
        // name and the shortcut put at the drive root: give up instead.
        TDS_LOG_ERROR(fn, "ExecProcessAsDesktopUser: %s", e.what());
        return ERROR_PATH_NOT_FOUND;
    }
    const std::string linkPath = linkFolder + "\\tolvatmp.lnk";

    // The shortcut is written by this elevated process and read by the
    // user's shell: only a folder that administrators alone can write keeps
    // a user from swapping it, or from sending the write elsewhere.
    ScopedWin32Handle pinnedFolder;
    DWORD folderError = secureShortcutFolder(parentFolder, linkFolder, &pinnedFolder);
    if (folderError == 0)
        folderError = removeEntry(linkPath);
    if (folderError != 0) {
        logSystemFailure(fn, "ExecProcessAsDesktopUser failed to create temporary shortcut", folderError);
        return folderError;
    }

    const HRESULT init = CoInitialize(nullptr);
    DWORD linkError = 0;
    const bool linked = createShortcut(program, args, linkPath, &linkError);
    // Only a successful CoInitialize (S_OK or S_FALSE) is to be balanced; a
    // thread already in another apartment keeps its own initialisation.
    if (SUCCEEDED(init))
        CoUninitialize();
    if (!linked) {
        pinnedFolder.reset();
        RemoveDirectoryA(linkFolder.c_str());
        // COM failures often leave no Windows error behind; a failure must
        // not be answered as success.
        const DWORD result = linkError != 0 ? linkError : ERROR_FUNCTION_FAILED;
        logSystemFailure(fn, "ExecProcessAsDesktopUser failed to create temporary shortcut", result);
        return result;
    }

    DWORD result = 0;
    *shellTried = true;
    try {
        Executor executor(shellProgram);
        // Quoted: the common data folder may hold blanks.
        executor.setArguments("\"" + linkPath + "\"");
        executor.setWait(1);
        executor.setTimeout(hooks.shellWaitMs);
        // An explorer.exe that outlives the wait found no shell running and
        // became the shell: it is not ours to end, and it opens the shortcut.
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
        left->link = linkPath;
        left->folder = linkFolder;
        left->pinned = std::move(pinnedFolder);
        left->removableAt = GetTickCount() + hooks.shellOpenGraceMs;
        std::lock_guard<std::mutex> guard(lock_);
        left_ = std::move(left);
    } else {
        DeleteFileA(linkPath.c_str());
        pinnedFolder.reset();
        RemoveDirectoryA(linkFolder.c_str());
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
    waitDispatchingMessages(launch->served.get(), true);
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

namespace executor_internal {
void setDesktopUserHooksForTesting(const DesktopUserHooks& hooks) { desktopUserHooks() = hooks; }

void removePendingDesktopUserShortcut() {
    std::shared_ptr<DesktopLaunch> removal = std::make_shared<DesktopLaunch>();
    removal->removeOnly = true;
    if (newServedEvent(*removal) == 0)
        runDesktopLaunch(removal);
}
}  // namespace executor_internal

Executor::Executor(const std::string& applicationPath) {
    std::string path = tstrings::trim(applicationPath, kBlanks);
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = path.substr(1, path.size() - 2);
    // A pair of quotes around nothing is as empty as no text at all.
    if (path.empty()) {
        TDS_LOG_ERROR("Executor::Executor", "%s", "Executor: applicationPath is empty");
        throw ExecutorError("applicationPath is empty");
    }
    applicationPath_ = path;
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
    const size_t i = arguments_.find(applicationPath_);
    if (i == 0)
        commandLine_ = quoted + arguments_.substr(applicationPath_.size());
    else if (i == 1 && arguments_[0] == '"')
        commandLine_ = arguments_;
    else
        commandLine_ = quoted + " " + arguments_;
}

void Executor::prepareStartup() {
    ZeroMemory(&startupInfo_, sizeof startupInfo_);
    startupInfo_.cb = sizeof startupInfo_;
    ZeroMemory(&processInformation_, sizeof processInformation_);
    if (hidden_ == 1) {
        startupInfo_.dwFlags |= STARTF_USESHOWWINDOW;
        startupInfo_.wShowWindow = SW_HIDE;
        creationFlags_ = CREATE_NO_WINDOW;
    }
    if (usePipe_) {
        SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
        if (CreatePipe(&pipeRead_, &pipeWrite_, &inheritable, 0) &&
            SetHandleInformation(pipeRead_, HANDLE_FLAG_INHERIT, 0)) {
            startupInfo_.dwFlags |= STARTF_USESTDHANDLES;
            startupInfo_.hStdOutput = pipeWrite_;
            startupInfo_.hStdError = pipeWrite_;
            inheritHandles_ = TRUE;
            TDS_LOG_INFO("Executor::prepareStartup", "%s", "Create pipe SUCCESS");
        } else {
            closePipe();
            TDS_LOG_INFO("Executor::prepareStartup", "%s", "Create pipe FAILURE");
        }
    }
}

BOOL Executor::startExecution() {
    TDS_LOG_INFO("Executor::startExecution", "Executor.exec(): %s", commandLine_.c_str());
    prepareStartup();
    std::vector<char> writable(commandLine_.begin(), commandLine_.end());
    writable.push_back('\0');
    return CreateProcessA(applicationPath_.c_str(), writable.data(), processAttributes_, threadAttributes_,
                          inheritHandles_, creationFlags_, environment_, currentDirectory_, &startupInfo_,
                          &processInformation_);
}

DWORD Executor::finishExecution() {
    const char* fn = "Executor::finishExecution";
    HANDLE process = processInformation_.hProcess;
    if (process == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        logSystemFailure(fn, "Executor.finishExecution()", error);
        return error;
    }
    ScopedWin32Handle processHolder(process);
    ScopedWin32Handle threadHolder(processInformation_.hThread);
    processInformation_.hProcess = processInformation_.hThread = nullptr;
    DWORD result = 0;
    if (wait_ == 0 && !pumpMessages_)
        return 0;
    if (wait_ == 0) {
        waitDispatchingMessages(process, false);
    } else {
        result = WaitForSingleObject(process, timeoutMs_);
        TDS_LOG_INFO(fn, "Executor.finishExecution(): WaitForSingleObject exited with code %lu",
                     static_cast<unsigned long>(result));
    }
    timedOut_ = wait_ != 0 && result == WAIT_TIMEOUT;
    if (timedOut_ && !terminateOnTimeout_) {
        TDS_LOG_INFO(fn, "%s", "Executor.finishExecution(): The timeout is elapsed. The process keeps running.");
        return result;
    }
    if (result == WAIT_TIMEOUT) {
        TDS_LOG_INFO(fn, "%s", "Executor.finishExecution(): The timeout is elapsed. Terminating Process.");
        TerminateProcess(process, 1);
        return result;
    }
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
    started_ = startExecution() != FALSE;
    if (!started_) {
        const DWORD error = GetLastError();
        logSystemFailure("Executor::exec", "Executor.exec(): CreateProcess", error);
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
        executor.closePipe();
        return result;
    });
}

DWORD Executor::ExecProcessWaitForFinish(const std::string& path, const std::string& args, unsigned hidden,
                                         DWORD timeoutMs, bool* started) {
    return runEntry("Executor::ExecProcessWaitForFinish", "ExecutorError in Executor::ExecProcessWaitForFinish ",
                    [&]() -> DWORD {
                        Executor executor(path);
                        executor.setArguments(args);
                        executor.setHidden(hidden);
                        executor.setWait(1);
                        executor.setTimeout(timeoutMs);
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

DWORD Executor::ExecProcessAsDesktopUser(const std::string& path, const std::string& args, bool* started) {
    const char* fn = kDesktopUserFn;
    FunctionTracer tracer(Logger::getInstance(), Logger::TRACE, __FILE__, __LINE__, fn,
                          "Executor::ExecProcessAsDesktopUser");
    const std::string program = tstrings::trim(path, kBlanks);
    if (program.empty()) {
        TDS_LOG_ERROR(fn, "%s", "ExecProcessAsDesktopUser: appPath is empty");
        return ERROR_FUNCTION_FAILED;
    }
    std::shared_ptr<DesktopLaunch> launch = std::make_shared<DesktopLaunch>();
    launch->program = program;
    launch->arguments = args;
    DWORD result = newServedEvent(*launch);
    if (result == 0)
        result = runDesktopLaunch(launch);
    if (result != 0)
        return result;
    if (started && launch->shellTried)
        *started = launch->shellStarted;
    return launch->result;
}

DWORD Executor::ExecProcessAsDesktopUserInBackground(const std::string& path, const std::string& args,
                                                     std::function<void(DWORD result)> done) {
    const char* fn = kDesktopUserFn;
    FunctionTracer tracer(Logger::getInstance(), Logger::TRACE, __FILE__, __LINE__, fn,
                          "Executor::ExecProcessAsDesktopUserInBackground");
    const std::string program = tstrings::trim(path, kBlanks);
    if (program.empty()) {
        TDS_LOG_ERROR(fn, "%s", "ExecProcessAsDesktopUser: appPath is empty");
        return ERROR_FUNCTION_FAILED;
    }
    std::shared_ptr<DesktopLaunch> launch = std::make_shared<DesktopLaunch>();
    launch->program = program;
    launch->arguments = args;
    launch->done = std::move(done);
    return runDesktopLaunch(launch);
}
