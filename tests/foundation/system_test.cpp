// Error texts, files, libraries and COM initialisation on the real system.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>

#include <delayimp.h>

#include <cwctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/file_links.h"
#include "common/files.h"
#include "common/log_capture.h"
#include "common/program_folder.h"
#include "common/child_process.h"
#include "common/test_process.h"
#include "common/test_util.h"
#include "foundation/dll.h"
#include "foundation/dll_internal.h"
#include "foundation/file_utils.h"
#include "foundation/file_utils_internal.h"
#include "foundation/local_redirection_internal.h"
#include "foundation/logger.h"
#include "foundation/logger_internal.h"
#include "foundation/ole_initializer.h"
#include "foundation/redirection_guard_internal.h"
#include "foundation/sys_info.h"
#include "foundation/system_error_text.h"
#include "foundation/tds_error.h"
#include "foundation/tstrings.h"

namespace {

TEST(SystemErrorText, DescriptionIsOneLineWithoutFinalDot) {
    const std::string text = getSystemErrorDescription(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '.');
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(getSystemErrorDescription(0x2FFFFFFF), "No description available");
    EXPECT_EQ(formatSystemError(2), "system error 2 (" + text + ")");
}

TEST(SystemErrorText, ComErrorOfWin32FacilityUsesLowWord) {
    EXPECT_EQ(formatComError(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)),
              "COM error 0x80070005 (" + getSystemErrorDescription(5) + ")");
    EXPECT_EQ(formatComError(static_cast<HRESULT>(0x8000FFFFu)),
              "COM error 0x8000FFFF (" + getSystemErrorDescription(0x8000FFFFu) + ")");
}

TEST(CatchLoggers, WriteAtErrorWithCatchSite) {
    testutil::ScratchDir dir("catch");
    const std::string original = Logger::getInstance().path();
    LoggerTestAccess::setPath(dir.file("log.txt"));
    logException(SourceLocation("C:\\x\\site.cpp", "Site::catcher", 77), std::runtime_error("boom"));
    logUnknownException(SourceLocation("site.cpp", "Site::other", 78));
    LoggerTestAccess::setPath(original);
    const std::string text = testutil::readFileText(dir.file("log.txt"));
    EXPECT_NE(text.find("site.cpp:77 (Site::catcher)]\r\n\tERROR: Exception with message 'boom' caught\r\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("site.cpp:78 (Site::other)]\r\n\tERROR: Unknown exception caught\r\n"), std::string::npos);
}

class FileUtilsTest : public ::testing::Test {
protected:
    void TearDown() override { fileutils_internal::setTickCountHookForTesting(nullptr); }
    testutil::ScratchDir dir_{"files"};
};

TEST_F(FileUtilsTest, CreateTempFile_SkipsTakenNames) {
    fileutils_internal::setTickCountHookForTesting([] { return 1000u; });
    testutil::writeFileBytes(dir_.file("tds1000.html"), "taken");
    const std::string path = FileUtils::createTempFile("tds", "html", dir_.path() + "\\");
    EXPECT_EQ(path, dir_.file("tds1001.html"));
    EXPECT_TRUE(testutil::readFileBytes(path).empty());
    EXPECT_EQ(testutil::readFileText(dir_.file("tds1000.html")), "taken");
}

// Links at the names it tries, as a standard user can put them in the
// temporary folder (the default-browser probe is made there): each is taken,
// never opened through, and the next number is used.
TEST_F(FileUtilsTest, CreateTempFile_NeverOpensThroughALinkAtTheName) {
    testutil::ScratchDir elsewhere("target");
    const std::string target = elsewhere.file("protected.html");
    testutil::writeFileBytes(target, "precious");
    ASSERT_TRUE(testutil::makeUnixSymlink(target, dir_.file("tds2000.html")));
    ASSERT_TRUE(CreateHardLinkA(dir_.file("tds2001.html").c_str(), target.c_str(), nullptr));
    fileutils_internal::setTickCountHookForTesting([] { return 2000u; });
    const std::string path = FileUtils::createTempFile("tds", "html", dir_.path());
    EXPECT_EQ(path, dir_.file("tds2002.html"));
    EXPECT_EQ(testutil::readFileText(target), "precious");
    EXPECT_TRUE(testutil::removeUnixSymlink(dir_.file("tds2000.html")));
}

TEST_F(FileUtilsTest, CreateTempFile_TickCountPastSignedRangeIsNegative) {
    fileutils_internal::setTickCountHookForTesting([] { return 0x80000005u; });
    EXPECT_EQ(FileUtils::createTempFile("p", "tmp", dir_.path()), dir_.file("p-2147483643.tmp"));
}

TEST_F(FileUtilsTest, CreateTempFile_Failures) {
    EXPECT_THROW(FileUtils::createTempFile("p", "tmp", dir_.file("missing")), std::runtime_error);
    // No folder at all must not put the file at the root of the drive.
    fileutils_internal::setTickCountHookForTesting([] { return 4242u; });
    EXPECT_THROW(FileUtils::createTempFile("tdsroot", "tmp", ""), std::runtime_error);
    EXPECT_THROW(FileUtils::createTempFile("tdsroot", "tmp", "\\"), std::runtime_error);
    EXPECT_FALSE(testutil::fileExists("\\tdsroot4242.tmp"));
}

TEST_F(FileUtilsTest, ExistsReadableDelete) {
    const std::string file = dir_.file("a.txt");
    EXPECT_FALSE(FileUtils::exists(file));
    EXPECT_FALSE(FileUtils::isReadable(file));
    testutil::writeFileBytes(file, "x");
    EXPECT_TRUE(FileUtils::exists(file));
    EXPECT_TRUE(FileUtils::exists(dir_.path()));
    EXPECT_TRUE(FileUtils::isReadable(file));
    {
        // A writer that shares nothing keeps readers out.
        HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(FileUtils::isReadable(file));
        EXPECT_FALSE(FileUtils::tryDeleteFile(file));
        CloseHandle(h);
    }
    EXPECT_TRUE(FileUtils::tryDeleteFile(file));
    EXPECT_FALSE(FileUtils::exists(file));
    EXPECT_THROW(FileUtils::deleteFile(file), std::runtime_error);
}

TEST(DllTest, SystemLibraryComesFromSystemFolder) {
    const Dll kernel(L"kernel32.dll", Dll::System{});
    EXPECT_EQ(kernel.handle(), GetModuleHandleA("kernel32.dll"));
    EXPECT_NE(kernel.getFunction("GetTickCount", true), nullptr);
    EXPECT_EQ(kernel.getFunction("NoSuchFunctionHere", false), nullptr);
    try {
        kernel.getFunction("NoSuchFunctionHere", true);
        FAIL();
    } catch (const SysError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(") at Dll::getFunction(): GetProcAddress("), std::string::npos) << text;
        EXPECT_NE(text.find("kernel32.dll, NoSuchFunctionHere) failed. System error [127]"), std::string::npos) << text;
        EXPECT_NE(text.find(SysInfo::getSystem32Dir()), std::string::npos) << text;
    }
}

TEST(DllTest, MissingLibraryThrowsWithPathAndCode) {
    try {
        Dll missing(L"C:\\nowhere\\tds-missing.dll");
        FAIL();
    } catch (const SysError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(") at Dll::Dll(): LoadLibraryW(C:\\nowhere\\tds-missing.dll) failed. System error ["),
                  std::string::npos) << text;
    }
}

TEST(DllTest, DelayLoadPlan_NamesTheSystemFolderOrTheManifestsCopy) {
    const std::wstring system = L"C:\\Windows\\system32";
    const struct {
        const wchar_t* name;
        bool searchFlags;
        bool redirected;
        const wchar_t* file;
        DWORD flags;
    } cases[] = {
        // Windows 8 and later, 7 with its loader update: the system folder
        // only; the manifest's redirection still applies to a bare name.
        {L"WININET.dll", true, false, L"WININET.dll", LOAD_LIBRARY_SEARCH_SYSTEM32},
        {L"COMCTL32.dll", true, true, L"COMCTL32.dll", LOAD_LIBRARY_SEARCH_SYSTEM32},
        // Vista and 7 without it: the system folder's copy by its path, its
        // imports from there first; common controls 6 by name, from the
        // side-by-side store.
        {L"WININET.dll", false, false, L"C:\\Windows\\system32\\WININET.dll", LOAD_WITH_ALTERED_SEARCH_PATH},
        {L"COMCTL32.dll", false, true, L"COMCTL32.dll", 0},
    };
    for (const auto& c : cases) {
        const dll_internal::LoadPlan plan = dll_internal::delayLoadPlan(c.name, c.searchFlags, c.redirected, system);
        EXPECT_EQ(plan.file, c.file) << tstrings::toUtf8(c.name) << " " << c.searchFlags << c.redirected;
        EXPECT_EQ(plan.flags, c.flags) << tstrings::toUtf8(c.name) << " " << c.searchFlags << c.redirected;
    }
}

std::wstring lowerWide(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring folderOf(HMODULE module) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    const std::wstring file(path, length);
    const size_t slash = file.find_last_of(L"\\/");
    return lowerWide(slash == std::wstring::npos ? std::wstring() : file.substr(0, slash));
}

// A library that the standard search finds (here through the DLL
// directory, as it would beside the program) is not found by the delay-load
// path, which takes the system folder's copies only.
TEST(DllTest, LoadDelayImported_SearchesOnlyTheSystemFolder) {
    const testutil::ScratchDir folder("planted");
    ASSERT_TRUE(CopyFileA(testutil::besideExe("planted-libraries\\wininet.dll").c_str(),
                          folder.file("tds-planted.dll").c_str(), FALSE));
    ASSERT_TRUE(SetDllDirectoryA(folder.path().c_str()));
    HMODULE found = LoadLibraryW(L"tds-planted.dll");
    EXPECT_NE(found, nullptr);
    if (found)
        FreeLibrary(found);
    SetLastError(0);
    EXPECT_EQ(dll_internal::loadDelayImported("tds-planted.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    HMODULE crypt32 = dll_internal::loadDelayImported("crypt32.dll");
    ASSERT_TRUE(SetDllDirectoryW(nullptr));
    ASSERT_NE(crypt32, nullptr);
    EXPECT_EQ(folderOf(crypt32), lowerWide(tstrings::toUtf16(SysInfo::getSystem32Dir())));
    FreeLibrary(crypt32);
}

// A system library that this program does not load by itself, with a copy
// among the planted ones.
const char kUnloadedLibrary[] = "dwmapi.dll";

// MinGW's delay-load helper asks the hook first, and loads by bare name
// itself only when the hook answers nothing. A copy of this program runs
// beside a planted copy of a system library that it has not loaded, in that
// folder as its current one, with Wine told to prefer the copy (as Windows
// takes a library from the program's folder before the system's): a load by
// the bare name takes the copy, the hook the system folder's library.
TEST(DllTest, DelayLoadHook_LoadsTheLibraryBeforeTheHelperWould) {
    ASSERT_NE(__pfnDliNotifyHook2, nullptr);
    DelayLoadInfo info = {};
    info.cb = sizeof info;
    info.szDll = kUnloadedLibrary;
    EXPECT_EQ(__pfnDliNotifyHook2(dliNotePreGetProcAddress, &info), nullptr) << "only the library's load is the hook's";
    const testutil::ScratchDir dir("delay hook");
    const std::string copy = dir.file("system test copy.exe");
    ASSERT_TRUE(CopyFileA(testutil::selfPath().c_str(), copy.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(testutil::besideExe(std::string("planted-libraries\\") + kUnloadedLibrary).c_str(),
                          dir.file(kUnloadedLibrary).c_str(), FALSE));
    // Wine reads the overrides from the process's environment: the copy gets
    // the run's own and the library's.
    const std::string library = std::string(kUnloadedLibrary).substr(0, std::string(kUnloadedLibrary).find('.'));
    char overrides[1024] = {};
    const DWORD length = GetEnvironmentVariableA("WINEDLLOVERRIDES", overrides, sizeof overrides);
    const std::string preferCopy =
        (length > 0 && length < sizeof overrides ? std::string(overrides) + ";" : std::string()) + library + "=n,b";
    const struct {
        const char* how;
        std::wstring folder;
    } cases[] = {
        {"bare", lowerWide(tstrings::toUtf16(dir.path()))},
        {"hook", lowerWide(tstrings::toUtf16(SysInfo::getSystem32Dir()))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string report = dir.file(std::string(c.how) + ".txt");
        const testutil::ProcessResult run = testutil::runProcess(
            testutil::quote(copy) + " --load " + c.how + " " + kUnloadedLibrary + " " + testutil::quote(report),
            testutil::kDeadlineMs, {{"WINEDLLOVERRIDES", preferCopy}});
        ASSERT_TRUE(run.started);
        ASSERT_EQ(run.exitCode, 0u) << "3: the library was loaded before; 4: nothing was loaded";
        const std::wstring loaded = lowerWide(tstrings::toUtf16(testutil::readFileText(report)));
        EXPECT_EQ(loaded.substr(0, loaded.find_last_of(L'\\')), c.folder) << testutil::readFileText(report);
    }
}

// The child of DelayLoadHook_LoadsTheLibraryBeforeTheHelperWould, in a copy
// of this program: with its own folder as the current one, loads name that
// it has not loaded yet, through the delay-load hook ("hook") or by the bare
// name as the delay-load helper itself would ("bare"), and writes the path
// of the module it got to report. Exit code 0; 3 when the library was
// loaded before, 4 when nothing was loaded.
int loadChild(const std::string& how, const char* name, const char* report) {
    char self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string folder(self, length);
    SetCurrentDirectoryA(folder.substr(0, folder.find_last_of('\\')).c_str());
    if (GetModuleHandleA(name))
        return 3;
    HMODULE module = nullptr;
    if (how == "hook") {
        DelayLoadInfo info = {};
        info.cb = sizeof info;
        info.szDll = name;
        module = reinterpret_cast<HMODULE>(__pfnDliNotifyHook2(dliNotePreLoadLibrary, &info));
    } else {
        module = LoadLibraryA(name);
    }
    if (!module)
        return 4;
    wchar_t path[MAX_PATH] = {};
    const DWORD got = GetModuleFileNameW(module, path, MAX_PATH);
    testutil::writeFileBytes(report, tstrings::toUtf8(std::wstring(path, got)));
    return 0;
}

// What the stand-in for SetProcessMitigationPolicy was asked.
struct MitigationCall {
    int calls = 0;
    int policy = -1;
    SIZE_T length = 0;
    DWORD flags = 0;
};
MitigationCall gMitigationCall;

// Stand-ins for kernel32's SetProcessMitigationPolicy: Windows 10 22H2 and 11
// take ProcessRedirectionTrustPolicy; older Windows 10 (and 8.1) answer
// FALSE with ERROR_INVALID_PARAMETER for a policy they do not know. Each
// records what it was asked. (Windows 7, whose kernel32 lacks the export,
// is a null function.)
BOOL recordCall(int policy, PVOID buffer, SIZE_T length) {
    ++gMitigationCall.calls;
    gMitigationCall.policy = policy;
    gMitigationCall.length = length;
    gMitigationCall.flags = length == sizeof(DWORD) && buffer ? *static_cast<const DWORD*>(buffer) : 0xFFFFFFFFu;
    return TRUE;
}
BOOL WINAPI takesThePolicy(int policy, PVOID buffer, SIZE_T length) { return recordCall(policy, buffer, length); }
BOOL WINAPI knowsNoSuchPolicy(int policy, PVOID buffer, SIZE_T length) {
    recordCall(policy, buffer, length);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

TEST(RedirectionGuard, AsksForEnforcedRedirectionTrust_OrGoesOnWithOneLine) {
    using redirection_guard_internal::SetProcessMitigationPolicyFn;
    const struct {
        const char* system;
        SetProcessMitigationPolicyFn setPolicy;
        bool enabled;
        int calls;
        const char* line;  // the one log line; empty: none
    } cases[] = {
        {"Windows 11", takesThePolicy, true, 1, ""},
        {"Windows 10 before 22H2", knowsNoSuchPolicy, false, 1,
         "\tWARNING: SetProcessMitigationPolicy(ProcessRedirectionTrustPolicy) failed with system error 87 ("},
        {"Windows 7", nullptr, false, 0,
         "\tINFO: SetProcessMitigationPolicy is not available: the run goes on without RedirectionGuard\r\n"},
    };
    for (const auto& c : cases) {
        gMitigationCall = MitigationCall();
        const testutil::LogCapture log;
        EXPECT_EQ(redirection_guard_internal::enableRedirectionGuard(c.setPolicy), c.enabled) << c.system;
        ASSERT_EQ(gMitigationCall.calls, c.calls) << c.system;
        if (c.calls) {
            EXPECT_EQ(gMitigationCall.policy, 16) << c.system;  // ProcessRedirectionTrustPolicy
            EXPECT_EQ(gMitigationCall.length, sizeof(DWORD)) << c.system;
            EXPECT_EQ(gMitigationCall.flags, 0x1u) << c.system;  // EnforceRedirectionTrust, not audit only
        }
        const std::string text = log.text();
        if (*c.line) {
            EXPECT_NE(text.find(c.line), std::string::npos) << c.system << "\n" << text;
            EXPECT_EQ(text.find("\t", text.find("\t") + 1), std::string::npos) << c.system << " logs one line\n" << text;
        } else {
            EXPECT_EQ(text, "") << c.system;
        }
    }
    // The real one is kernel32's, looked up by its exact name (Wine exports
    // it too, a stub that answers success).
    EXPECT_NE(redirection_guard_internal::systemSetProcessMitigationPolicy(), nullptr);
}

std::wstring wideOf(const std::string& path) { return tstrings::toUtf16(path); }

// GetFileAttributesW as strict as Windows about length: without the "\\?\"
// prefix Windows takes a path of fewer than MAX_PATH characters (unless the
// system and the program opt into long paths) and answers a longer one as a
// path not found; Wine takes any length.
DWORD WINAPI attributesWithWindowsPathLimit(LPCWSTR path) {
    if (wcsncmp(path, L"\\\\?\\", 4) != 0 && wcslen(path) >= MAX_PATH) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return GetFileAttributesW(path);
}

// "<program file name>.local" beside a program, as real files in a scratch
// folder that stands for the program's own. Windows' loader appends ".local"
// to the path the program was started by (its short name where it was
// started by that) and takes a file or a folder of that name, in any case of
// letters.
TEST(LocalRedirection, ProgramPath_StopsForALocalFileOrFolderNamedForIt) {
    const testutil::ScratchDir dir("dotlocal");
    const std::string program = dir.file("tds-setup-program.exe");
    testutil::writeFileBytes(program, "MZ");
    wchar_t shortName[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameW(wideOf(program).c_str(), shortName, MAX_PATH), 0u);
    ASSERT_NE(std::wstring(shortName), wideOf(program)) << "this volume keeps no short names";
    enum Kind { kNone, kFolder, kFile };
    const struct {
        const char* entry;  // beside the program
        Kind kind;
        bool startedByShortName;
        bool stops;
    } cases[] = {
        {"tds-setup-program.exe.local", kFolder, false, true},
        {"tds-setup-program.exe.local", kFile, false, true},
        {"TDS-SETUP-PROGRAM.EXE.LOCAL", kFolder, false, true},
        {"tds-setup-program.exe.local", kFolder, true, true},
        {"", kNone, false, false},
        {"", kNone, true, false},
        // Only the program's whole file name counts.
        {"tds-setup-program.local", kFolder, false, false},
        {"other-program.exe.local", kFolder, false, false},
    };
    for (const auto& c : cases) {
        const std::string entry = *c.entry ? dir.file(c.entry) : std::string();
        if (c.kind == kFolder) {
            ASSERT_TRUE(CreateDirectoryA(entry.c_str(), nullptr)) << entry;
        } else if (c.kind == kFile) {
            testutil::writeFileBytes(entry, "");
        }
        const std::wstring modulePath = c.startedByShortName ? std::wstring(shortName) : wideOf(program);
        const testutil::LogCapture log;
        EXPECT_EQ(local_redirection_internal::hasLocalRedirection(modulePath, attributesWithWindowsPathLimit), c.stops)
            << c.entry << " " << c.startedByShortName;
        const std::string text = log.text();
        if (c.stops) {
            // The line names what stands there, in one of its two forms.
            EXPECT_NE(text.find("\tERROR: "), std::string::npos) << text;
            EXPECT_TRUE(text.find(dir.file("tds-setup-program.exe.local")) != std::string::npos ||
                        text.find(tstrings::toUtf8(shortName) + ".local") != std::string::npos)
                << text;
        } else {
            EXPECT_EQ(text, "") << c.entry;
        }
        if (c.kind == kFolder) {
            RemoveDirectoryA(entry.c_str());
        } else if (c.kind == kFile) {
            DeleteFileA(entry.c_str());
        }
    }
}

// A program path longer than MAX_PATH, which Windows' file functions take
// only in the "\\?\" form.
TEST(LocalRedirection, ProgramPathOverMaxPath_IsLookedAtAllTheSame) {
    const testutil::ScratchDir dir("dotlocal-deep");
    std::wstring folder = L"\\\\?\\" + wideOf(dir.path());
    std::vector<std::wstring> made;
    while (folder.size() < MAX_PATH + 20) {
        folder += L"\\" + std::wstring(40, L'd');
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        made.push_back(folder);
    }
    const std::wstring program = folder.substr(4) + L"\\tds-setup-program.exe";
    const std::wstring local = folder + L"\\tds-setup-program.exe.local";
    EXPECT_FALSE(local_redirection_internal::hasLocalRedirection(program, attributesWithWindowsPathLimit));
    ASSERT_TRUE(CreateDirectoryW(local.c_str(), nullptr));
    EXPECT_TRUE(local_redirection_internal::hasLocalRedirection(program, attributesWithWindowsPathLimit));
    RemoveDirectoryW(local.c_str());
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        RemoveDirectoryW(it->c_str());

    // UNC paths, which Wine cannot show here, take "\\?\UNC\".
    const struct {
        const wchar_t* path;
        const wchar_t* form;
    } forms[] = {
        {L"C:\\Users\\u\\Downloads\\setup.exe", L"\\\\?\\C:\\Users\\u\\Downloads\\setup.exe"},
        {L"\\\\server\\share\\setup.exe", L"\\\\?\\UNC\\server\\share\\setup.exe"},
        {L"\\\\?\\C:\\setup.exe", L"\\\\?\\C:\\setup.exe"},
    };
    for (const auto& f : forms)
        EXPECT_EQ(local_redirection_internal::longPathForm(f.path), f.form) << tstrings::toUtf8(f.path);
}

TEST(OleInitializerTest, NestedInitialisationUninitialisesOnce) {
    {
        OleInitializer outer;
        EXPECT_TRUE(outer.initialized());
        {
            OleInitializer inner;  // S_FALSE still counts
            EXPECT_TRUE(inner.initialized());
        }
        // The outer one still holds the apartment.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        CoUninitialize();
    }
    // Both released: a new initialisation is a first one again.
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    OleUninitialize();
}

TEST(SysInfoTest, FoldersAndModulePath) {
    EXPECT_EQ(FileUtils::basename(SysInfo::getProcessModulePath()), "foundation_system_test.exe");
    for (const std::string& dir : {SysInfo::getTempDir(), SysInfo::getCommonAppDataDir(), SysInfo::getSystem32Dir(),
                                   SysInfo::getWindowsDir(), SysInfo::getProgramFilesCommonX86Dir()}) {
        ASSERT_FALSE(dir.empty());
        EXPECT_NE(dir.back(), '\\');
        EXPECT_TRUE(FileUtils::exists(dir)) << dir;
    }
    EXPECT_EQ(SysInfo::getArchitecture(), "amd64");
    EXPECT_FALSE(SysInfo::isWow64());
    EXPECT_FALSE(SysInfo::is32BitProcessOrSystem());
}

}  // namespace

namespace {

TEST(TstringsAcp, ConvertsThroughTheAnsiCodePage) {
    const std::string utf8 = "C:\\\xC3\x9C" "bung";  // C:\Übung
    const std::string acp = tstrings::toAcp(utf8);
    EXPECT_EQ(acp.size(), 8u);  // one byte for Ü in every Western code page
    EXPECT_EQ(tstrings::fromAcp(acp), utf8);
    EXPECT_EQ(tstrings::toAcp(""), "");
    EXPECT_THROW(tstrings::toAcp("\xC0\xAF"), std::range_error);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--load")
        return loadChild(argv[2], argv[3], argv[4]);
    testutil::isolateTestProcess();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    testutil::finishTestProcess(result == 0);
    return result;
}
