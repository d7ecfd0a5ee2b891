// The owner and access-list judgement: which owners and which rights of
// others count as a change of an object, of a folder whose entries are used,
// and of a folder further up. Wine keeps no access lists, so the judgement
// is shown on descriptors made from their SDDL text.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <string>

#include "foundation/admin_access.h"
#include "foundation/admin_access_internal.h"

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

// A named kernel object that a Create* call answered: made by the call, or
// made before by someone else. Wine answers an object made without a list
// as having no owner at all, so the descriptors that Windows gives such
// objects come through the security-query seam: an elevated administrator's
// default list, which lets the logon session map a section for reading, and
// a standard user's, which makes the user owner with full access.
TEST(JudgeCreatedKernelObject, AnObjectMadeBeforeIsUsedOnlyWhenOnlyAdministratorsCanChangeIt) {
    const std::string user = kUser;
    const struct {
        std::string what;
        DWORD createError;
        std::string sddl;  // what the query answers; "" makes it fail with ERROR_ACCESS_DENIED
        DWORD verdict;
        bool asked;
    } cases[] = {
        {"made by the call", ERROR_SUCCESS, "O:" + user + "D:(A;;GA;;;WD)", ERROR_SUCCESS, false},
        {"the administrators' object list", ERROR_ALREADY_EXISTS, kAdministratorsObjectSddl, ERROR_SUCCESS, true},
        {"an elevated administrator's default, for a section", ERROR_ALREADY_EXISTS,
         "O:BAD:(A;;0xF001F;;;BA)(A;;0xF001F;;;SY)(A;;0x2000D;;;S-1-5-5-0-71234)", ERROR_SUCCESS, true},
        {"a standard user's default", ERROR_ALREADY_EXISTS, "O:" + user + "D:(A;;0x1F0003;;;" + user + ")(A;;0x1F0003;;;SY)",
         ERROR_ALREADY_EXISTS, true},
        {"everyone may set the event", ERROR_ALREADY_EXISTS, "O:BAD:(A;;GA;;;BA)(A;;0x120002;;;WD)",
         ERROR_ALREADY_EXISTS, true},
        {"everyone may extend the section", ERROR_ALREADY_EXISTS, "O:BAD:(A;;GA;;;BA)(A;;0x10;;;WD)",
         ERROR_ALREADY_EXISTS, true},
        {"everyone may change the list", ERROR_ALREADY_EXISTS, "O:BAD:(A;;GA;;;BA)(A;;WD;;;WD)", ERROR_ALREADY_EXISTS,
         true},
        {"no owner", ERROR_ALREADY_EXISTS, "D:(A;;GA;;;BA)", ERROR_ALREADY_EXISTS, true},
        {"the security cannot be read", ERROR_ALREADY_EXISTS, "", ERROR_ACCESS_DENIED, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int asked = 0;
        admin_access_internal::setSecurityQueryForTesting(
            [&](HANDLE, SE_OBJECT_TYPE type, PSECURITY_DESCRIPTOR* descriptor) -> DWORD {
                ++asked;
                EXPECT_EQ(type, SE_KERNEL_OBJECT);
                if (c.sddl.empty())
                    return ERROR_ACCESS_DENIED;
                return ConvertStringSecurityDescriptorToSecurityDescriptorA(c.sddl.c_str(), SDDL_REVISION_1,
                                                                            descriptor, nullptr)
                           ? ERROR_SUCCESS
                           : GetLastError();
            });
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        EXPECT_EQ(JudgeCreatedKernelObject(event, c.createError), c.verdict);
        EXPECT_EQ(asked, c.asked ? 1 : 0);
        CloseHandle(event);
        admin_access_internal::setSecurityQueryForTesting(nullptr);
    }
}

}  // namespace
