#include "foundation/dll.h"

#include <delayimp.h>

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

// Called by MinGW's delay-load helper (__delayLoadHelper2) on the first call
// into a delay-imported library. Left alone, the helper loads the library
// with LoadLibraryA and its bare name: after RestrictDllSearchToSystem32 that
// searches only the system folder, but before it (a static initialiser) and
// on systems without it the program's own folder comes first. So the library
// is loaded here. A library that does not load raises the helper's own
// "module not found" exception: answering null would let the helper search
// for it after all.
FARPROC WINAPI delayLoadNotifyHook(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary || !info || !info->szDll)
        return nullptr;
    HMODULE module = dll_internal::loadDelayImported(info->szDll);
    if (!module) {
        info->dwLastError = GetLastError();
        ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(info);
        RaiseException(VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND), 0, 1, &argument);
    }
    return reinterpret_cast<FARPROC>(module);
}

}  // namespace

// MinGW's delay-load helper reads this hook; the runtime library's own
// definition (a null hook) is linked only where no object defines it. The
// launchers link this one with RestrictDllSearchToSystem32, which their
// WinMain calls.
PfnDliHook __pfnDliNotifyHook2 = delayLoadNotifyHook;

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
        TDS_LOG_ERROR("RestrictDllSearchToSystem32", "%s failed with %s", "SetDefaultDllDirectories",
                      formatSystemError(error).c_str());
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
