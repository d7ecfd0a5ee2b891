// The runtime settings file through its held folders: judged by its owner
// and access list and those of its folders, read, written and deleted
// through handles.
#include "config/runtime_file.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <utility>

#include "config/settings_config.h"
#include "foundation/admin_access.h"
#include "foundation/ansi_path.h"
#include "foundation/folder_chains.h"
#include "foundation/held_file.h"
#include "foundation/logger.h"
#include "foundation/system_error_text.h"
#include "foundation/tds_error.h"
#include "foundation/tstrings.h"

namespace {

const char kFunction[] = "RuntimeFileFolder";
const char kFileName[] = "tolva.settings.cfg";

// The settings library's codes for what fails here.
constexpr int32_t kCannotOpen = 304;
constexpr int32_t kWriteFailed = 306;
constexpr int32_t kReadFailed = 307;
constexpr int32_t kInvalidPath = 311;
constexpr int32_t kFileTooLong = 315;

// The largest file the settings library reads: one byte under 1 MiB.
constexpr size_t kLargestFile = 1048575;

// The common application-data folder of the runtime settings file's path,
// in the ANSI form the folders are opened by (by its short name when the
// code page cannot spell it). False for any other path.
bool rootOf(const std::string& utf8Path, std::string* root) {
    std::wstring path;
    std::wstring tail;
    try {
        path = tstrings::toUtf16(utf8Path);
        tail = tstrings::toUtf16(RuntimeSettingsFolderChain("").path() + "\\" + kFileName);
    } catch (const std::exception& e) {
        TDS_LOG_EXCEPTION(kFunction, e);
        return false;
    }
    if (path.size() <= tail.size() ||
        CompareStringOrdinal(path.c_str() + path.size() - tail.size(), static_cast<int>(tail.size()), tail.c_str(),
                             static_cast<int>(tail.size()), TRUE) != CSTR_EQUAL) {
        TDS_LOG_ERROR(kFunction, "%s is not the runtime settings file's path", utf8Path.c_str());
        return false;
    }
    if (!SystemPathToAnsi(path.substr(0, path.size() - tail.size()), *root)) {
        TDS_LOG_ERROR(kFunction, "%s has no path in the ANSI code page", utf8Path.c_str());
        return false;
    }
    return true;
}

// A name beside the file for this process: the new content is written to
// one, and the old file passes through another while the new one takes its
// place. Named for the process, so that two writers never share one.
std::string besideName(const char* extension) {
    char id[16];
    std::snprintf(id, sizeof id, "%lx", static_cast<unsigned long>(GetCurrentProcessId()));
    return std::string(kFileName) + "." + id + "." + extension;
}

// A security descriptor that LocalFree releases.
struct LocalDescriptor {
    PSECURITY_DESCRIPTOR get = nullptr;
    ~LocalDescriptor() {
        if (get)
            LocalFree(get);
    }
};

// What the new file is made with: an access list (the replaced file's own,
// as a replacement keeps it, or for a new file the one the settings library
// gives), and the Administrators group named as its owner. Without an owner
// named, the file's owner is the token's default, which a local policy may
// make the administrator's own account: the next run would judge the file
// someone else's and ignore the settings in it.
struct NewFileSecurity {
    LocalDescriptor list;
    SECURITY_DESCRIPTOR owned = {};
    BYTE administrators[SECURITY_MAX_SID_SIZE] = {};

    // ERROR_SUCCESS or the error.
    DWORD make(HANDLE old, const std::string& newFileSddl) {
        if (old) {
            const DWORD error = GetSecurityInfo(old, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                                nullptr, nullptr, &list.get);
            if (error != ERROR_SUCCESS)
                return error;
        } else if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(newFileSddl.c_str(), SDDL_REVISION_1,
                                                                         &list.get, nullptr)) {
            list.get = nullptr;
            return lastErrorOr(ERROR_INVALID_SECURITY_DESCR);
        }
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL dacl = nullptr;
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        DWORD size = sizeof administrators;
        if (!InitializeSecurityDescriptor(&owned, SECURITY_DESCRIPTOR_REVISION) ||
            !GetSecurityDescriptorDacl(list.get, &present, &dacl, &defaulted) ||
            !GetSecurityDescriptorControl(list.get, &control, &revision) ||
            !SetSecurityDescriptorDacl(&owned, present, dacl, FALSE) ||
            !SetSecurityDescriptorControl(&owned, SE_DACL_PROTECTED, control & SE_DACL_PROTECTED) ||
            !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) ||
            !SetSecurityDescriptorOwner(&owned, administrators, FALSE))
            return lastErrorOr(ERROR_INVALID_SECURITY_DESCR);
        return ERROR_SUCCESS;
    }
};

// Writes bytes whole and flushes them to the disk (a full disk may show up
// only when the system writes its cache out). ERROR_SUCCESS or the error.
DWORD writeAndFlush(HANDLE file, const std::string& bytes) {
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        return lastErrorOr(ERROR_WRITE_FAULT);
    if (written != bytes.size())
        return ERROR_DISK_FULL;
    return FlushFileBuffers(file) ? ERROR_SUCCESS : lastErrorOr(ERROR_WRITE_FAULT);
}

}  // namespace

RuntimeFileFolder::RuntimeFileFolder(const std::string& utf8Path, bool prepare) : utf8Path_(utf8Path) {
    std::string root;
    if (!rootOf(utf8Path, &root)) {
        error_ = ERROR_BAD_PATHNAME;
        return;
    }
    // Not preparing, folders that are not there are a file that is not
    // there: nothing to log.
    OpenedFolderChain opened = OpenFolderChain(RuntimeSettingsFolderChain(root),
                                               prepare ? HeldFolders::Mode::Create : HeldFolders::Mode::Existing,
                                               kFunction, prepare ? MissingFolder::Logged : MissingFolder::Quiet);
    error_ = opened.error;
    folders_ = std::move(opened.held);
}

RuntimeFileTrust RuntimeFileFolder::open(DWORD access, DWORD share, ScopedWin32Handle* file, DWORD* error) const {
    *error = folders_ ? folders_->openFile(kFileName, access, share, file) : error_;
    if (*error != ERROR_SUCCESS)
        return IsNotThereError(*error) ? RuntimeFileTrust::Absent : RuntimeFileTrust::Untrusted;
    const bool trusted =
        OnlyAdministratorsCanChangeObject(file->get(), SE_FILE_OBJECT, ChangeReach::Object, utf8Path_.c_str()) &&
        folders_->administratorsOnly();
    return trusted ? RuntimeFileTrust::Trusted : RuntimeFileTrust::Untrusted;
}

RuntimeFileTrust RuntimeFileFolder::judge() const {
    // For its access list alone: a handle without data or delete rights takes
    // no part in sharing checks, so a file held open without sharing can
    // still be judged.
    ScopedWin32Handle file;
    DWORD error = ERROR_SUCCESS;
    const RuntimeFileTrust trust =
        open(READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &file, &error);
    // A file whose access list cannot even be read is not one that
    // administrators own, since an owner may always read it; a link at its
    // name is nobody's settings.
    if (error != ERROR_SUCCESS && folders_ && !IsNotThereError(error))
        logSystemFailure(kFunction, "CreateFile " + utf8Path_, error);
    return trust;
}

RuntimeFileTrust RuntimeFileFolder::deleteIfTrusted(DWORD* error) const {
    *error = ERROR_SUCCESS;
    ScopedWin32Handle file;
    DWORD opened = ERROR_SUCCESS;
    RuntimeFileTrust trust =
        open(DELETE | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &file, &opened);
    if (opened == ERROR_SUCCESS && trust == RuntimeFileTrust::Trusted) {
        // The file goes when the handle closes.
        *error = folders_->removeFile(file.get(), kFileName);
    } else if (opened != ERROR_SUCCESS && trust != RuntimeFileTrust::Absent) {
        // Not even opened for deletion (held without sharing it, say): judged
        // all the same, and a file that counts is then one not deleted.
        trust = judge();
        if (trust == RuntimeFileTrust::Trusted)
            *error = opened;
    }
    if (*error != ERROR_SUCCESS)
        logSystemFailure("InstallConfigData::removeRuntimeFile", "Deleting " + utf8Path_, *error);
    return trust;
}

RuntimeFileTrust RuntimeFileFolder::write(const SettingsConfig& context, int32_t* result) const {
    *result = kInvalidPath;
    if (!folders_)
        return RuntimeFileTrust::Absent;
    // Opened to be renamed away and judged through that handle; shared for
    // reading only, so that nobody writes it while it is replaced.
    ScopedWin32Handle old;
    DWORD error = ERROR_SUCCESS;
    RuntimeFileTrust trust = open(DELETE | READ_CONTROL, FILE_SHARE_READ, &old, &error);
    if (error != ERROR_SUCCESS && trust == RuntimeFileTrust::Untrusted) {
        // Held by another program that shares no deletion: a file that
        // counts cannot be replaced then.
        trust = judge();
        if (trust == RuntimeFileTrust::Trusted) {
            logSystemFailure(kFunction, "CreateFile " + utf8Path_, error);
            *result = kCannotOpen;
        }
    }
    if (trust == RuntimeFileTrust::Untrusted || *result == kCannotOpen) {
        if (trust == RuntimeFileTrust::Untrusted)
            *result = 0;
        return trust;
    }
    const bool existing = trust == RuntimeFileTrust::Trusted;
    std::string bytes;
    std::string newFileSddl;
    *result = context.exportBytes(existing, &bytes, &newFileSddl);
    if (*result != 0)
        return trust;

    const std::string fresh = besideName("tmp");
    const std::string backup = besideName("bak");
    NewFileSecurity security;
    error = security.make(existing ? old.get() : nullptr, newFileSddl);
    ScopedWin32Handle file;
    if (error == ERROR_SUCCESS)
        error = folders_->createFile(fresh, GENERIC_WRITE, 0, &security.owned, 0, true, &file);
    // A token that may not name the Administrators group as owner (a run
    // that is not elevated) makes it with the list alone.
    if (error == ERROR_INVALID_OWNER)
        error = folders_->createFile(fresh, GENERIC_WRITE, 0, security.list.get, 0, true, &file);
    if (error != ERROR_SUCCESS) {
        logSystemFailure(kFunction, "CreateFile " + folders_->pathOf(fresh), error);
        *result = kCannotOpen;
        return trust;
    }
    error = writeAndFlush(file.get(), bytes);
    if (error != ERROR_SUCCESS) {
        logSystemFailure(kFunction, "WriteFile " + folders_->pathOf(fresh), error);
        folders_->removeFile(file.get(), fresh);
        *result = kWriteFailed;
        return trust;
    }
    // The old file steps aside under the backup name (one left by an ended
    // process that had this id goes first, as itself); the new one takes the
    // name, never replacing what another program may have put there.
    std::string failedStep;
    if (existing) {
        error = folders_->removeEntry(backup);
        if (error != ERROR_SUCCESS) {
            failedStep = "DeleteFile " + folders_->pathOf(backup);
        } else {
            error = folders_->renameFile(old.get(), kFileName, backup);
            if (error != ERROR_SUCCESS)
                failedStep = "MoveFile " + utf8Path_;
        }
    }
    if (error == ERROR_SUCCESS) {
        error = folders_->renameFile(file.get(), fresh, kFileName);
        failedStep = "MoveFile " + folders_->pathOf(fresh);
        if (error != ERROR_SUCCESS && existing) {
            // What was there goes back; when it cannot, both stay under
            // their names beside it, so that no content is lost.
            const DWORD putBack = folders_->renameFile(old.get(), backup, kFileName);
            if (putBack != ERROR_SUCCESS) {
                logSystemFailure(kFunction, "MoveFile " + folders_->pathOf(backup), putBack);
                logSystemFailure(kFunction, "MoveFile " + folders_->pathOf(fresh), error);
                *result = kCannotOpen;
                return trust;
            }
        }
    }
    if (error != ERROR_SUCCESS) {
        logSystemFailure(kFunction, failedStep, error);
        folders_->removeFile(file.get(), fresh);
        *result = kCannotOpen;
        return trust;
    }
    if (existing) {
        // The file is written; a backup that stays is only a leftover.
        error = folders_->removeFile(old.get(), backup);
        if (error != ERROR_SUCCESS)
            logSystemFailure(kFunction, "DeleteFile " + folders_->pathOf(backup), error);
    }
    *result = 0;
    return trust;
}

RuntimeFileGuard::RuntimeFileGuard(const std::string& utf8Path) : RuntimeFileFolder(utf8Path, false) {
    // Shared for reading only: nobody may write, rename or delete the file
    // while it is held.
    DWORD error = ERROR_SUCCESS;
    trust_ = open(FILE_READ_DATA | READ_CONTROL, FILE_SHARE_READ, &file_, &error);
    if (trust_ == RuntimeFileTrust::Trusted)
        return;
    file_.reset();
    // Held by a program that shares neither reading nor our denial of
    // writers: judged without holding it (reading it then fails).
    if (error != ERROR_SUCCESS && trust_ == RuntimeFileTrust::Untrusted)
        trust_ = judge();
}

int32_t RuntimeFileGuard::read(std::string* bytes) const {
    if (!file_.get())
        return kCannotOpen;
    const DWORD error = ReadWholeFile(file_.get(), kLargestFile, bytes);
    if (error == ERROR_FILE_TOO_LARGE)
        return kFileTooLong;
    return error == ERROR_SUCCESS ? 0 : kReadFailed;
}
