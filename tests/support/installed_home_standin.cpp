// Linked into a test build of a launcher, which is otherwise the shipped
// program: when TDS_ADMINISTRATORS_HOME names a folder, the owner and
// access-list query answers for it as Windows answers for a home under
// Program Files (common/installed_home_security.h). Wine answers every file
// as its user's, so without this the launcher refuses every installed home
// under Wine, as it must on Windows for a home that others may change.
#include <windows.h>

#include "common/installed_home_security.h"

namespace {

struct InstalledHomeStandIn {
    InstalledHomeStandIn() {
        char home[MAX_PATH];
        const DWORD length = GetEnvironmentVariableA("TDS_ADMINISTRATORS_HOME", home, MAX_PATH);
        // Never destroyed: the launcher's threads may ask until the process
        // is gone.
        if (length > 0 && length < MAX_PATH)
            new testutil::InstalledHomeSecurity(home);
    }
};

const InstalledHomeStandIn standIn;

}  // namespace
