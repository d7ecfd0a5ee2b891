#pragma once
// Links put in place of a file, as a standard user can put them in the
// temporary folder of an elevated program. Wine has no Windows symbolic
// links (its CreateSymbolicLinkW answers success and makes nothing), so a
// test makes a Unix one through the Z: drive, and WindowsLinkFacts makes
// what the program under test reads of it as strict as Windows.

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "foundation/held_folders_internal.h"

namespace testutil {

// The Unix path of a Windows path (the file itself need not exist), or ""
// when Wine's kernel32 gives none (not Wine).
inline std::string unixPathOf(const std::string& windowsPath) {
    typedef char*(CDECL * UnixFileName)(LPCWSTR);
    const auto convert = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert)
        return "";
    const int length = MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? length : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, &wide[0], length);
    char* unix = convert(wide.c_str());
    if (!unix)
        return "";
    std::string out = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

// How long a Unix program may take to start, run and show its effect in the
// folder: generous, for a machine with every core busy.
constexpr DWORD kUnixProgramDeadlineMs = 60000;

// Runs a Unix program (Wine starts it as the Unix program it is) and waits
// until the name is there (present) or gone: Wine may report such a child
// ended before it has run, so the name is what is watched. Past the deadline
// the test fails with what did not happen.
inline bool runUnixAndWaitFor(const char* program, std::string command, const std::string& windowsPath,
                              bool present) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "could not start " << command << " (error " << GetLastError() << ")";
        return false;
    }
    const ULONGLONG deadline = GetTickCount64() + kUnixProgramDeadlineMs;
    WaitForSingleObject(process.hProcess, kUnixProgramDeadlineMs);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (;;) {
        // By name, opening nothing: a listing of the folder would be refused
        // while another handle there may delete (the code under test holds
        // one while it removes entries), and a refusal is no absence.
        const bool there = GetFileAttributesA(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES;
        const DWORD error = there ? ERROR_SUCCESS : GetLastError();
        const bool gone = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        if (present ? there : gone)
            return true;
        if (GetTickCount64() >= deadline)
            break;
        Sleep(10);
    }
    ADD_FAILURE() << windowsPath << (present ? " did not appear" : " was still there") << " "
                  << kUnixProgramDeadlineMs / 1000 << " s after " << command;
    return false;
}

// Makes a Unix symbolic link at link pointing to an existing target (both
// Windows paths) with /bin/ln. Answers whether the link is there.
inline bool makeUnixSymlink(const std::string& target, const std::string& link) {
    const std::string from = unixPathOf(target);
    const std::string at = unixPathOf(link);
    if (from.empty() || at.empty())
        return false;
    return runUnixAndWaitFor("Z:\\bin\\ln", "/bin/ln -s \"" + from + "\" \"" + at + "\"", link, true);
}

// Removes a Unix symbolic link with /bin/rm. Not DeleteFile: Wine 8 deletes
// the file the link leads to and leaves the link. Answers whether it is gone.
inline bool removeUnixSymlink(const std::string& link) {
    const std::string at = unixPathOf(link);
    if (at.empty())
        return false;
    return runUnixAndWaitFor("Z:\\bin\\rm", "/bin/rm -f \"" + at + "\"", link, false);
}

// A Unix symbolic link at at, leading to target (a file or a folder), for
// the length of a scope; Wine shows it as it shows any Unix link.
class ScopedUnixLink {
public:
    ScopedUnixLink(const std::string& target, const std::string& at) : at_(at), made_(makeUnixSymlink(target, at)) {}
    ~ScopedUnixLink() {
        if (made_)
            removeUnixSymlink(at_);
    }
    ScopedUnixLink(const ScopedUnixLink&) = delete;
    ScopedUnixLink& operator=(const ScopedUnixLink&) = delete;
    bool ready() const { return made_; }

private:
    std::string at_;
    bool made_;
};

// While it lives, a file that the held folders opened is reported as Windows
// would report it when it is the target of a symbolic link placed at the
// name that was opened. Windows opens the link itself under
// FILE_FLAG_OPEN_REPARSE_POINT, and the link's attributes carry
// FILE_ATTRIBUTE_REPARSE_POINT; Wine 8 follows a Unix link whatever the flag
// and answers the target's facts. So a handle to the target (same volume and
// file index) gets FILE_ATTRIBUTE_REPARSE_POINT added, every other handle
// its real facts.
class WindowsLinkFacts {
public:
    explicit WindowsLinkFacts(const std::string& target) {
        HANDLE file = CreateFileA(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        BY_HANDLE_FILE_INFORMATION facts = {};
        if (file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &facts)) {
            volume_ = facts.dwVolumeSerialNumber;
            index_ = (static_cast<unsigned long long>(facts.nFileIndexHigh) << 32) | facts.nFileIndexLow;
            known_ = true;
        }
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        const DWORD volume = volume_;
        const unsigned long long index = index_;
        held_folders_internal::setFileFactsHookForTesting(
            [volume, index](HANDLE handle, BY_HANDLE_FILE_INFORMATION* out) -> BOOL {
                if (!GetFileInformationByHandle(handle, out))
                    return FALSE;
                const unsigned long long at = (static_cast<unsigned long long>(out->nFileIndexHigh) << 32) |
                                              out->nFileIndexLow;
                if (out->dwVolumeSerialNumber == volume && at == index)
                    out->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
                return TRUE;
            });
    }
    ~WindowsLinkFacts() { held_folders_internal::setFileFactsHookForTesting(nullptr); }
    WindowsLinkFacts(const WindowsLinkFacts&) = delete;
    WindowsLinkFacts& operator=(const WindowsLinkFacts&) = delete;

    // Whether the target's identity was read (the hook then stands for Windows).
    bool ready() const { return known_; }

private:
    DWORD volume_ = 0;
    unsigned long long index_ = 0;
    bool known_ = false;
};

// A symbolic or hard link put at a file's name, leading to target, for the
// length of a scope, and then removed (the link alone). While a symbolic one
// stands, the held folders read Windows' facts of it (WindowsLinkFacts); Wine
// shows a hard link's second name as Windows does.
class PlantedLink {
public:
    PlantedLink(bool symbolic, const std::string& target, const std::string& at) : symbolic_(symbolic), at_(at) {
        made_ = symbolic ? makeUnixSymlink(target, at) : CreateHardLinkA(at.c_str(), target.c_str(), nullptr) != FALSE;
        if (made_ && symbolic)
            facts_.reset(new WindowsLinkFacts(target));
    }
    ~PlantedLink() {
        facts_.reset();
        if (made_)
            symbolic_ ? removeUnixSymlink(at_) : DeleteFileA(at_.c_str());
    }
    PlantedLink(const PlantedLink&) = delete;
    PlantedLink& operator=(const PlantedLink&) = delete;

    // Whether the link is there and, for a symbolic one, its facts stand.
    bool ready() const { return made_ && (!facts_ || facts_->ready()); }

private:
    bool symbolic_;
    std::string at_;
    bool made_ = false;
    std::unique_ptr<WindowsLinkFacts> facts_;
};

}  // namespace testutil
