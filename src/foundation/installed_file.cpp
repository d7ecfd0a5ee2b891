// A file of an installed product's home, held and judged before the
// elevated process loads or starts it.
//
// msiexec gives the folders it makes the access list they inherit: a home
// made directly under a drive's root inherits the root's "Authenticated
// Users: modify" for what is made inside, and a home in a profile belongs to
// its user. In such a home any user may replace a library or a program
// between the install and its use, which can wait on the person at the
// keyboard; only a home whose chain nobody else can change keeps the code
// the installer placed there. A home on another machine is refused outright:
// the server can serve other bytes than the ones judged.
#include "foundation/installed_file.h"

#include <utility>

#include "foundation/admin_access.h"
#include "foundation/system_error_text.h"

std::string InstalledFileRefusal::text() const {
    if (error != ERROR_SUCCESS)
        return formatFailure(std::string(step) + " " + where, error);
    return where + " may be changed by others than Administrators, SYSTEM and TrustedInstaller";
}

bool InstalledFile::hold(const FolderChain& chain, const std::string& name, InstalledFileRefusal* refusal) {
    file_.release();
    folders_.reset();
    name_ = name;
    path_ = chain.path() + "\\" + name;
    std::shared_ptr<HeldFolders> folders;
    size_t failed = 0;
    const DWORD opened = HeldFolders::open(chain, HeldFolders::Mode::Existing, &folders, &failed);
    if (opened != ERROR_SUCCESS) {
        *refusal = {chain.levelPath(failed), "opening", opened};
        return false;
    }
    folders_ = folders;
    path_ = folders->pathOf(name);
    const DWORD held = file_.hold(folders, name);
    if (held != ERROR_SUCCESS) {
        *refusal = {path_, "opening", held};
        return false;
    }
    const size_t open = folders->firstLevelOpenToOthers();
    if (open != HeldFolders::kNoLevel) {
        *refusal = {chain.levelPath(open), "opening", ERROR_SUCCESS};
        file_.release();
        return false;
    }
    ChangeJudgement judgement;
    const DWORD judged = JudgeObjectChanges(file_.handle(), SE_FILE_OBJECT, ChangeReach::Object, &judgement);
    if (judged != ERROR_SUCCESS || !judgement.administratorsOnly()) {
        // An owner may always read the list: one that cannot be read is
        // nobody's we know.
        *refusal = {path_, "checking", judged};
        file_.release();
        return false;
    }
    return true;
}

DWORD InstalledFile::remove() {
    file_.release();
    if (!folders_)
        return ERROR_INVALID_HANDLE;
    return folders_->removeEntry(name_);
}
