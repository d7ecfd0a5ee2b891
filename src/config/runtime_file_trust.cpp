// Judging the runtime settings file by its owner and access list, and those
// of its folders.
#include "config/runtime_file_trust.h"

#include <utility>

#include "foundation/ansi_path.h"
#include "foundation/logger.h"
#include "foundation/system_error_text.h"
#include "foundation/tds_error.h"
#include "foundation/tstrings.h"

namespace {

const char kFunction[] = "RuntimeFileFolder";
const char kQuorvane[] = "Quorvane";
const char kTolva[] = "Tolva";
const char kFileName[] = "tolva.settings.cfg";

bool isMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The common application-data folder of "<folder>\Quorvane\Tolva\tolva.settings.cfg",
// in the ANSI form the folders are opened by (by its short name when the
// code page cannot spell it). False for any other path.
bool rootOf(const std::string& utf8Path, std::string* root) {
    std::wstring path;
    try {
        path = tstrings::toUtf16(utf8Path);
    } catch (const std::exception& e) {
        TDS_LOG_EXCEPTION(kFunction, e);
        return false;
    }
    const std::wstring tail = tstrings::toUtf16(std::string("\\") + kQuorvane + "\\" + kTolva + "\\" + kFileName);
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

}  // namespace

RuntimeFileFolder::RuntimeFileFolder(const std::string& utf8Path, bool prepare) : utf8Path_(utf8Path) {
    std::string root;
    if (!rootOf(utf8Path, &root)) {
        error_ = ERROR_BAD_PATHNAME;
        return;
    }
    // Quorvane may be shared with other programs of the maker, so one found
    // keeps its list; Tolva is ours alone.
    std::shared_ptr<HeldFolders> folders;
    error_ = HeldFolders::open(root,
                               {{kQuorvane, HeldFolders::Rule::SharedMachineFolder},
                                {kTolva, HeldFolders::Rule::MachineFolder}},
                               prepare ? HeldFolders::Mode::Create : HeldFolders::Mode::Existing, &folders);
    if (error_ == ERROR_SUCCESS) {
        folders_ = std::move(folders);
    } else if (prepare || !isMissing(error_)) {
        TDS_LOG_ERROR(kFunction, "%s failed with %s", ("Opening the folders of " + utf8Path).c_str(),
                      formatSystemError(error_).c_str());
    }
}

RuntimeFileTrust RuntimeFileFolder::open(DWORD access, DWORD share, ScopedWin32Handle* file, DWORD* error) const {
    *error = folders_ ? folders_->openFile(kFileName, access, share, file) : error_;
    if (*error != ERROR_SUCCESS)
        return isMissing(*error) ? RuntimeFileTrust::Absent : RuntimeFileTrust::Untrusted;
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
    if (error != ERROR_SUCCESS && folders_ && !isMissing(error))
        TDS_LOG_ERROR(kFunction, "%s failed with %s", ("CreateFile " + utf8Path_).c_str(),
                      formatSystemError(error).c_str());
    return trust;
}

RuntimeFileTrust RuntimeFileFolder::deleteIfTrusted(DWORD* error) const {
    *error = ERROR_SUCCESS;
    ScopedWin32Handle file;
    DWORD opened = ERROR_SUCCESS;
    RuntimeFileTrust trust =
        open(DELETE | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &file, &opened);
    if (opened == ERROR_SUCCESS && trust == RuntimeFileTrust::Trusted) {
        FILE_DISPOSITION_INFO disposition = {};
        disposition.DeleteFile = TRUE;
        // The file goes when the handle closes.
        if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition))
            *error = lastErrorOr(ERROR_ACCESS_DENIED);
    } else if (opened != ERROR_SUCCESS && trust != RuntimeFileTrust::Absent) {
        // Not even opened for deletion (held without sharing it, say): judged
        // all the same, and a file that counts is then one not deleted.
        trust = judge();
        if (trust == RuntimeFileTrust::Trusted)
            *error = opened;
    }
    if (*error != ERROR_SUCCESS)
        TDS_LOG_ERROR("InstallConfigData::removeRuntimeFile", "%s failed with %s",
                      ("Deleting " + utf8Path_).c_str(), formatSystemError(*error).c_str());
    return trust;
}

RuntimeFileGuard::RuntimeFileGuard(const std::string& utf8Path) : RuntimeFileFolder(utf8Path, false) {
    // Shared for reading only: nobody may write, rename or delete the file
    // while it is held, while the settings library may still open it to read.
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
