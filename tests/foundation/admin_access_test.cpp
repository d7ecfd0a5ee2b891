// The owner and access-list judgement: which owners and which rights of
// others count as a change of an object, of a folder whose entries are used,
// and of a folder further up. Wine keeps no access lists, so the judgement
// is shown on descriptors made from their SDDL text.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <string>

#include "foundation/admin_access.h"

namespace {

const char kUser[] = "S-1-5-21-1004336348-1177238915-682003330-1001";

TEST(OnlyAdministratorsCanChange, WhatReachesAnObjectAFolderAndAFolderAbove) {
    const std::string user = kUser;
    const struct {
        std::string what;
        std::string sddl;
        // Whether only administrators can change it, as an object, as a
        // folder whose entries are used, and as a folder further up.
        bool object, folder, ancestor;
    } cases[] = {
        {"read and execute for Users", "O:BAD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;FRFX;;;BU)", true, true, true},
        {"the protected folder, as an elevated run makes it", kProtectedFolderSddl, true, true, true},
        // Its owner then comes from the creator's token and the local policy.
        {"the protected folder list alone", kProtectedFolderListSddl, false, false, false},
        {"add files for Users", "O:BAD:(A;;FA;;;BA)(A;;0x100002;;;BU)", false, false, true},
        {"add folders for Users", "O:BAD:(A;;FA;;;BA)(A;;0x100004;;;BU)", false, false, true},
        {"delete entries for Users", "O:BAD:(A;;FA;;;BA)(A;;0x100040;;;BU)", true, false, false},
        {"delete for Users", "O:BAD:(A;;FA;;;BA)(A;;0x110000;;;BU)", false, false, false},
        // Setting a reparse point takes this right alone: an empty folder
        // becomes a mount point in place.
        {"write attributes for Users", "O:BAD:(A;;FA;;;BA)(A;;0x100100;;;BU)", false, false, true},
        {"generic write for Users", "O:BAD:(A;;FA;;;BA)(A;;GW;;;BU)", false, false, true},
        {"generic all for Everyone", "O:BAD:(A;;GA;;;WD)", false, false, false},
        {"access list change for Users", "O:BAD:(A;;FA;;;BA)(A;;0x40000;;;BU)", false, false, false},
        {"full control for Users on what is made inside only", "O:BAD:(A;;FA;;;BA)(A;OICIIO;FA;;;BU)", true, true,
         true},
        {"owned by SYSTEM", "O:SYD:(A;;FA;;;SY)(A;;FR;;;WD)", true, true, true},
        {"owned by a user", "O:" + user + "D:(A;;FA;;;BA)", false, false, false},
        {"no owner", "D:(A;;FA;;;BA)", false, false, false},
        {"no access list", "O:BA", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(c.sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                         nullptr))
            << c.sddl;
        EXPECT_EQ(OnlyAdministratorsCanChange(descriptor, ChangeReach::Object), c.object);
        EXPECT_EQ(OnlyAdministratorsCanChange(descriptor, ChangeReach::Folder), c.folder);
        EXPECT_EQ(OnlyAdministratorsCanChange(descriptor, ChangeReach::AncestorFolder), c.ancestor);
        LocalFree(descriptor);
    }
}

}  // namespace
