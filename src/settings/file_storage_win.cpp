// The file layer on Windows: wide runtime-library and Win32 file calls.

#include "settings/file_storage.h"
#include "settings/file_storage_internal.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <shlobj.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <direct.h>

#include <cerrno>
#include <climits>
#include <cwchar>

#include "settings/settings_exception.h"

namespace settings_impl {

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t expected");

std::wstring asWide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring asWide(const char* text) {
    std::wstring wide;
    for (; *text; ++text) wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return wide;
}

[[noreturn]] void throwInternal() { throw settings::Exception(status::kInternal); }

class HandleHolder {
public:
    explicit HandleHolder(HANDLE handle) : handle_(handle) {}
    ~HandleHolder() { if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_); }
    HandleHolder(const HandleHolder&) = delete;
    HandleHolder& operator=(const HandleHolder&) = delete;
    HANDLE get() const { return handle_; }
    HANDLE release() { HANDLE h = handle_; handle_ = nullptr; return h; }

private:
    HANDLE handle_;
};

class LocalHolder {
public:
    LocalHolder() = default;
    ~LocalHolder() { if (memory_) LocalFree(memory_); }
    LocalHolder(const LocalHolder&) = delete;
    LocalHolder& operator=(const LocalHolder&) = delete;
    HLOCAL* address() { return &memory_; }
    void* get() const { return memory_; }

private:
    HLOCAL memory_ = nullptr;
};

std::string sidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) throwInternal();
    LocalHolder holder;
    *holder.address() = text;
    const std::wstring wide(text);
    return toUtf8(std::u16string(wide.begin(), wide.end()));
}

}  // namespace

const int kAlreadyExists = EEXIST;

std::u16string toUtf16(const std::string& utf8) {
    // MultiByteToWideChar fails on an empty input; there is nothing to convert.
    if (utf8.empty()) return std::u16string();
    if (utf8.size() > static_cast<size_t>(INT_MAX)) throwInternal();
    const int size = static_cast<int>(utf8.size());
    const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (needed <= 0) throwInternal();
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, &wide[0], needed) != needed) {
        throwInternal();
    }
    return std::u16string(wide.begin(), wide.end());
}

std::string toUtf8(const std::u16string& utf16) {
    if (utf16.empty()) return std::string();
    if (utf16.size() > static_cast<size_t>(INT_MAX)) throwInternal();
    const std::wstring wide = asWide(utf16);
    const int size = static_cast<int>(wide.size());
    const int needed = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) throwInternal();
    std::string utf8(static_cast<size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, &utf8[0], needed, nullptr, nullptr) != needed) {
        throwInternal();
    }
    return utf8;
}

std::string currentDirectory() {
    wchar_t buffer[260];
    if (!_wgetcwd(buffer, 260)) throwInternal();
    const std::wstring wide(buffer);
    return toUtf8(std::u16string(wide.begin(), wide.end()));
}

bool pathExists(const SettingsPath& path) {
    struct _stat64 info;
    return _wstat64(asWide(path.wide).c_str(), &info) == 0;
}

std::string systemSettingsPath() {
    wchar_t folder[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder))) throwInternal();
    std::wstring path(folder);
    path += L"\\Quorvane\\Tolva\\tolva.settings.cfg";
    return toUtf8(std::u16string(path.begin(), path.end()));
}

FILE* openForRead(const SettingsPath& path, const char* mode) {
    FILE* stream = nullptr;
    if (_wfopen_s(&stream, asWide(path.wide).c_str(), asWide(mode).c_str()) != 0) return nullptr;
    return stream;
}


std::vector<BYTE> fileOwnerSid() {
    HandleHolder process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId()));
    if (!process.get()) throwInternal();
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(process.get(), TOKEN_QUERY, &rawToken)) throwInternal();
    HandleHolder token(rawToken);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) throwInternal();
    std::vector<BYTE> info(size);
    if (!GetTokenInformation(token.get(), TokenUser, info.data(), size, &size)) throwInternal();
    const TOKEN_USER* user = reinterpret_cast<const TOKEN_USER*>(info.data());
    std::vector<BYTE> sid(kSidBufferBytes);
    if (!CopySid(kSidBufferBytes, sid.data(), user->User.Sid)) throwInternal();
    return sid;
}

std::string protectedFileSddlForOwner(PSID owner) {
    BYTE domain[kSidBufferBytes];
    DWORD domainSize = kSidBufferBytes;
    if (!GetWindowsAccountDomainSid(owner, domain, &domainSize)) {
        // LocalSystem and the other well-known service accounts belong to no
        // account domain; silent deployments run as such accounts. Windows
        // answers ERROR_NON_ACCOUNT_SID for them, Wine ERROR_INVALID_SID for
        // any SID of fewer than four sub-authorities.
        const DWORD error = GetLastError();
        if (IsValidSid(owner) && (error == ERROR_NON_ACCOUNT_SID || error == ERROR_INVALID_SID)) {
            return protectedFileSddl(nullptr);
        }
        throwInternal();
    }
    BYTE group[kSidBufferBytes];
    DWORD groupSize = kSidBufferBytes;
    if (!CreateWellKnownSid(WinAccountDomainUsersSid, domain, group, &groupSize)) throwInternal();
    const std::string groupText = sidText(group);
    return protectedFileSddl(&groupText);
}

namespace {

// CreateFileW with CREATE_NEW and no sharing, wrapped in a descriptor; -1 on
// failure (the handle is closed then).
int createNewFile(const SettingsPath& path, SECURITY_ATTRIBUTES* attributes) {
    HandleHolder file(CreateFileW(asWide(path.wide).c_str(), GENERIC_READ | GENERIC_WRITE, 0, attributes, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return -1;
    // Flags 0: binary, so the bytes reach the file as given.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), 0);
    if (fd == -1) return -1;
    file.release();
    return fd;
}

// The attributes that give a new file or folder the access list sddl; the
// descriptor they point to lives in memory. False (both untouched) when the
// text does not convert; throws what the UTF-16 conversion throws.
bool securityAttributesFrom(const std::string& sddl, LocalHolder& memory, SECURITY_ATTRIBUTES& attributes) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(asWide(toUtf16(sddl)).c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return false;
    *memory.address() = descriptor;
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    return true;
}

}  // namespace

int createProtectedFile(const SettingsPath& path) {
    try {
        LocalHolder descriptorMemory;
        SECURITY_ATTRIBUTES attributes = {};
        if (!securityAttributesFrom(newFileAccessList(), descriptorMemory, attributes))
            return -1;
        return createNewFile(path, &attributes);
    } catch (...) {
        return -1;
    }
}

int createPlainFile(const SettingsPath& path) { return createNewFile(path, nullptr); }

namespace {

DirectoryCreator gDirectoryCreator = nullptr;
FileReplacer gFileReplacer = nullptr;

}  // namespace

void setDirectoryCreatorForTesting(DirectoryCreator creator) { gDirectoryCreator = creator; }

void setFileReplacerForTesting(FileReplacer replacer) { gFileReplacer = replacer; }

int makeDirectory(const SettingsPath& path) {
    // A folder created without a list of its own would inherit, under the
    // common application-data folder, the entry that lets every user create
    // files in it: anyone could then put the settings file there first.
    LocalHolder descriptorMemory;
    SECURITY_ATTRIBUTES attributes = {};
    try {
        if (!securityAttributesFrom(protectedFolderSddl(newFileAccessList()), descriptorMemory, attributes))
            return EACCES;
    } catch (const std::exception&) {
        return EACCES;
    }
    if ((gDirectoryCreator ? gDirectoryCreator : CreateDirectoryW)(asWide(path.wide).c_str(), &attributes)) return 0;
    // CreateDirectoryW answers "already exists" for a file of that name too,
    // as _wmkdir answers EEXIST.
    return GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : ENOENT;
}

bool writeDescriptor(int fd, const std::string& text) {
    if (text.size() > static_cast<size_t>(INT_MAX)) return false;
    const int written = _write(fd, text.data(), static_cast<unsigned>(text.size()));
    return written >= 0 && static_cast<size_t>(written) == text.size();
}

bool commitDescriptor(int fd) { return _commit(fd) == 0; }

int closeDescriptor(int fd) { return _close(fd); }

namespace {

bool nameExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// After a failed ReplaceFileW. What it leaves depends on the error and on
// whether it had a backup name:
// - ERROR_UNABLE_TO_REMOVE_REPLACED (1175), and any error but the two below:
//   both files keep their names, and there is no backup file;
// - ERROR_UNABLE_TO_MOVE_REPLACEMENT (1176): with a backup name both files
//   keep their names; without one the replaced file no longer exists and the
//   replacement keeps its name;
// - ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 (1177): the replacement keeps its name
//   (having taken on the replaced file's streams and attributes) and the
//   replaced file is left under the backup name, or without one under a name
//   of the system's choosing.
// So the names that are left decide, not the code: a 1176 that renamed the
// replaced file to the backup before the replacement failed to move is put
// right the same way as a 1177. The old content goes back under its name
// whenever it can; the replacement is deleted only when its content is not
// the only one left.
bool recoverFailedReplace(const std::wstring& target, const std::wstring& source, const std::wstring& saved) {
    if (nameExists(target)) {
        DeleteFileW(source.c_str());
        return false;
    }
    if (nameExists(saved)) {
        // No replacing move: a file that took the name meanwhile is not ours.
        if (MoveFileExW(saved.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
            DeleteFileW(source.c_str());
            return false;
        }
        // The old file cannot go back: the new one takes the name instead.
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
            DeleteFileW(saved.c_str());
            return true;
        }
        return false;
    }
    // No old content under either name: the replacement holds the only one.
    return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

bool replaceFile(const SettingsPath& path, const SettingsPath& replacement, const SettingsPath& backup,
                 bool existed) {
    const std::wstring target = asWide(path.wide);
    const std::wstring source = asWide(replacement.wide);
    const std::wstring saved = asWide(backup.wide);
    if (existed) {
        // A backup left by an ended process that had this process's id would
        // stand in the way; one still held open makes the export fail.
        if (!removeFile(backup)) {
            DeleteFileW(source.c_str());
            return false;
        }
        // ReplaceFileW keeps the replaced file's access list, attributes and
        // creation time. Without a backup name a failure can leave the
        // replaced file gone or renamed; with one it is always somewhere.
        if ((gFileReplacer ? gFileReplacer : ReplaceFileW)(target.c_str(), source.c_str(), saved.c_str(), 0, nullptr,
                                                           nullptr)) {
            DeleteFileW(saved.c_str());
            return true;
        }
        const DWORD error = GetLastError();
        // Gone since the existence test: the plain move below puts the file
        // there.
        if (error != ERROR_FILE_NOT_FOUND || nameExists(saved)) return recoverFailedReplace(target, source, saved);
    }
    // A move within the folder keeps the protected access list the file was
    // created with. The move never replaces a folder.
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    DeleteFileW(source.c_str());
    return false;
}

bool removeFile(const SettingsPath& path) {
    if (DeleteFileW(asWide(path.wide).c_str())) return true;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

unsigned long currentProcessId() { return GetCurrentProcessId(); }

std::string newFileAccessList() { return protectedFileSddlForOwner(fileOwnerSid().data()); }

}  // namespace settings_impl
