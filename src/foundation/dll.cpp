#include "foundation/dll.h"

#include <delayimp.h>

#include <atomic>
#include <string>

#include "foundation/callback_guard.h"
#include "foundation/dll_internal.h"
#include "foundation/file_utils.h"
#include "foundation/logger.h"
#include "foundation/sys_info.h"
#include "foundation/system_error_text.h"
#include "foundation/tds_error.h"
#include "foundation/tstrings.h"

namespace {

std::string utf8OrEmpty(const std::wstring& text) {
    try {
        return tstrings::toUtf8(text);
    } catch (const std::exception&) {
        return std::string();
    }
}

// The system folder without a trailing backslash; empty when it cannot be
// read. GetSystemDirectoryW only: this runs inside the delay-load helper,
// where nothing may throw.
std::wstring systemFolder() {
    wchar_t folder[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return std::wstring();
    return std::wstring(folder, length);
}

bool redirectedByActivationContext(const std::wstring& name) {
    ACTCTX_SECTION_KEYED_DATA data = {};
    data.cbSize = sizeof data;
    return FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, name.c_str(), &data) !=
           FALSE;
}

// What the run answers when the system lacks a library or function that the
// program delay-imports (Server Core, an older Windows).
constexpr UINT kMissingImportExitCode = static_cast<UINT>(-1);

// The thread that is ending the run for a missing import; 0 while none is.
std::atomic<DWORD> g_endingThread{0};

std::string importName(const DelayLoadProc& proc) {
    if (!proc.fImportByName)
        return "#" + std::to_string(proc.dwOrdinal);
    return proc.szProcName ? proc.szProcName : "";
}

// Logs the missing library or function at ERROR and ends the process with
// kMissingImportExitCode. Left to the delay-load helper, a missing import is
// a structured exception that no catch of this program's compiler takes: the
// process would crash with it, from whatever thread made the call, without a
// word in the log. The process ends at once (TerminateProcess): other
// threads may be holding any lock at this point, so neither the runtime
// library's exit handlers nor the libraries' detach routines run. Nothing is
// lost by that: each log line is on disk when its write returns, and the
// kernel closes this process's handles, so the installation lock file
// (delete-on-close) goes as it would at any end of the run.
[[noreturn]] void endRunForMissingImport(unsigned failure, const DelayLoadInfo& info) noexcept {
    DWORD expected = 0;
    const DWORD self = GetCurrentThreadId();
    if (g_endingThread.compare_exchange_strong(expected, self)) {
        guardCallback(TDS_HERE("DelayLoadFailureHook"), 0, [&] {
            const std::string library = info.szDll ? info.szDll : "";
            const std::string function = importName(info.dlp);
            const std::string error = formatSystemError(info.dwLastError);
            if (failure == dliFailLoadLib)
                TDS_LOG_ERROR("DelayLoadFailureHook",
                              "LoadLibrary(%s) failed with %s; %s cannot be called: the run ends with exit code -1",
                              library.c_str(), error.c_str(), function.c_str());
            else
                TDS_LOG_ERROR("DelayLoadFailureHook",
                              "GetProcAddress(%s, %s) failed with %s: the run ends with exit code -1",
                              library.c_str(), function.c_str(), error.c_str());
            return 0;
        });
    } else if (expected != self) {
        // Another thread is ending the run: its log line comes first, then
        // the end takes this thread too.
        for (;;)
            Sleep(INFINITE);
    }
    // The ending thread comes here after its line, or again from inside it
    // when writing the line needed a missing import: then without the line.
    TerminateProcess(GetCurrentProcess(), kMissingImportExitCode);
    ExitProcess(kMissingImportExitCode);
}

// Called by MinGW's delay-load helper (__delayLoadHelper2) on the first call
// into a delay-imported library. Left alone, the helper loads the library
// with LoadLibraryA and its bare name: after RestrictDllSearchToSystem32 that
// searches only the system folder, but before it (a static initialiser) and
// on systems without it the program's own folder comes first. So the library
// is loaded here, and a library that does not load ends the run here:
// answering null would let the helper search for it after all.
FARPROC WINAPI delayLoadNotifyHook(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary || !info || !info->szDll)
        return nullptr;
    // Only memory exhaustion can throw on the way; it stands as the error.
    DWORD error = ERROR_NOT_ENOUGH_MEMORY;
    const HMODULE module = guardCallback(TDS_HERE("DelayLoadNotifyHook"), HMODULE(nullptr), [&] {
        const HMODULE loaded = dll_internal::loadDelayImported(info->szDll);
        error = loaded ? ERROR_SUCCESS : GetLastError();
        return loaded;
    });
    if (!module) {
        info->dwLastError = error;
        endRunForMissingImport(dliFailLoadLib, *info);
    }
    return reinterpret_cast<FARPROC>(module);
}

// Called by the helper when a library does not load (after the notify hook,
// which never lets it come to that) or a function is missing from a loaded
// library; an answer of null makes the helper raise its structured exception.
FARPROC WINAPI delayLoadFailureHook(unsigned failure, PDelayLoadInfo info) {
    if (info && (failure == dliFailLoadLib || failure == dliFailGetProc))
        endRunForMissingImport(failure, *info);
    return nullptr;
}

}  // namespace

// MinGW's delay-load helper reads these hooks; the runtime library's own
// definitions (null hooks) are linked only where no object defines them. The
// launchers link these with RestrictDllSearchToSystem32, which their WinMain
// calls.
PfnDliHook __pfnDliNotifyHook2 = delayLoadNotifyHook;
PfnDliHook __pfnDliFailureHook2 = delayLoadFailureHook;

namespace dll_internal {

LoadPlan delayLoadPlan(const std::wstring& name, bool searchFlagsAvailable, bool redirectedByManifest,
                       const std::wstring& systemDir) {
    if (searchFlagsAvailable)
        return {name, LOAD_LIBRARY_SEARCH_SYSTEM32};
    // These systems can narrow the search only per library: the side-by-side
    // copy is found by name (its own imports then follow the standard search
    // order, as they would as a start-up import), every other library by
    // its path, its imports from its own folder first.
    if (redirectedByManifest)
        return {name, 0};
    return {systemDir + L"\\" + name, LOAD_WITH_ALTERED_SEARCH_PATH};
}

HMODULE loadDelayImported(const char* name) {
    wchar_t wide[MAX_PATH] = {};
    if (!name || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide, MAX_PATH) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::wstring library(wide);
    const bool searchFlags = searchFlagsAvailable();
    std::wstring folder;
    if (!searchFlags) {
        folder = systemFolder();
        if (folder.empty()) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return nullptr;
        }
    }
    const LoadPlan plan =
        delayLoadPlan(library, searchFlags, !searchFlags && redirectedByActivationContext(library), folder);
    return LoadLibraryExW(plan.file.c_str(), nullptr, plan.flags);
}

FARPROC kernel32Function(const char* name) {
    // kernel32 is mapped into every process before its first instruction:
    // nothing is loaded here.
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    return kernel32 ? GetProcAddress(kernel32, name) : nullptr;
}

bool searchFlagsAvailable() { return kernel32Function("AddDllDirectory") != nullptr; }

}  // namespace dll_internal

bool RestrictDllSearchToSystem32() {
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(dll_internal::kernel32Function("SetDefaultDllDirectories")));
    if (!setDefault)
        return false;
    if (!setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        const DWORD error = GetLastError();
        logSystemFailure("RestrictDllSearchToSystem32", "SetDefaultDllDirectories", error);
        return false;
    }
    return true;
}

DWORD SystemLibraryLoadFlags() {
    return dll_internal::searchFlagsAvailable() ? LOAD_LIBRARY_SEARCH_SYSTEM32 : LOAD_WITH_ALTERED_SEARCH_PATH;
}

Dll::Dll(const std::wstring& path) : path_(path) { load(0); }

Dll::Dll(const std::wstring& name, System)
    // A full path: the loader never searches the program's own folder or the
    // current folder, where a planted copy could wait.
    : path_(tstrings::toUtf16(FileUtils::combinePath(SysInfo::getSystem32Dir(), utf8OrEmpty(name)))) {
    load(SystemLibraryLoadFlags());
}

void Dll::load(DWORD flags) {
    module_ = flags ? LoadLibraryExW(path_.c_str(), nullptr, flags) : LoadLibraryW(path_.c_str());
    if (!module_) {
        const DWORD error = GetLastError();
        const char* call = flags ? "LoadLibraryExW(" : "LoadLibraryW(";
        throw TdsError<SysError>(SysError(call + utf8OrEmpty(path_) + ") failed", error), TDS_HERE("Dll::Dll"));
    }
    loaded_ = true;
}

Dll::~Dll() {
    if (module_)
        FreeLibrary(module_);
}

FARPROC Dll::getFunction(const std::string& name, bool throwIfMissing) const {
    FARPROC fn = GetProcAddress(module_, name.c_str());
    if (!fn && throwIfMissing) {
        const DWORD error = GetLastError();
        throw TdsError<SysError>(
            SysError("GetProcAddress(" + utf8OrEmpty(path_) + ", " + name + ") failed", error),
            TDS_HERE("Dll::getFunction"));
    }
    return fn;
}
