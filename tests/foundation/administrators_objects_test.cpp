// Named events and sections made new for Administrators, on real kernel
// objects under unique names: what stands at the name first is made by this
// test, as another program of the session would make it.
#include "foundation/administrators_objects.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <string>

#include "common/named_objects.h"
#include "foundation/admin_access.h"
#include "foundation/ipc/shared_memory.h"

namespace {

constexpr DWORD kSectionSize = 8;
constexpr unsigned char kTheirBytes[kSectionSize] = {'t', 'h', 'e', 'i', 'r', 's', '!', 0};

// The owner and list of a kernel object as SDDL; "" when they cannot be read.
std::string securityOf(HANDLE object) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return std::string();
    char* sddl = nullptr;
    std::string text;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &sddl, nullptr)) {
        text = sddl;
        LocalFree(sddl);
    }
    LocalFree(descriptor);
    return text;
}

// The bytes of a section of kSectionSize, and whether the view's pages are
// committed; "" when no view can be mapped.
std::string bytesOf(HANDLE section, bool* committed = nullptr) {
    void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, kSectionSize);
    if (view == nullptr)
        return std::string();
    MEMORY_BASIC_INFORMATION pages = {};
    if (committed)
        *committed = VirtualQuery(view, &pages, sizeof pages) == sizeof pages && pages.State == MEM_COMMIT &&
                     pages.RegionSize >= kSectionSize;
    const std::string bytes(static_cast<const char*>(view), kSectionSize);
    UnmapViewOfFile(view);
    return bytes;
}

// What stands at the name before the create.
enum class First {
    Nothing,
    // An object of the case's kind, with the case's security.
    Object,
    // A link at the name, leading to an object of the case's kind with the
    // case's security under another name: another elevated program's, or
    // SYSTEM's.
    Link,
    // An event, where the case makes a section.
    EventAtTheName,
};

// What the object made first holds, set before the create so that a change
// shows: an event is set, a section holds kTheirBytes.
HANDLE makeFirst(AdministratorsObjectKind kind, const std::string& name, const std::string& sddl) {
    HANDLE made = kind == AdministratorsObjectKind::Event
                      ? testutil::makeEventFirst(name, sddl)
                      : testutil::makeSectionFirst(name, sddl, SEC_COMMIT, kSectionSize);
    if (made == nullptr)
        return nullptr;
    if (kind == AdministratorsObjectKind::Event) {
        SetEvent(made);
    } else if (void* view = MapViewOfFile(made, FILE_MAP_WRITE, 0, 0, kSectionSize)) {
        std::memcpy(view, kTheirBytes, kSectionSize);
        UnmapViewOfFile(view);
    }
    return made;
}

// Only an object that the call made is used. Whatever stood at the name is
// refused, whoever made it, and left as it was: one owned by Administrators
// (on Windows only an elevated program or SYSTEM can make one; Wine lets any
// program name the group as owner) and one that a link at the name leads to
// carry the same owner and list as an object of our own. A name where
// nothing can be made (a list that denies us, another kind of object) fails
// with the create's own error. Wine lets any token name Administrators as
// owner, so the create's refusal of a token that may not
// (ERROR_INVALID_OWNER) takes the same path as these errors but shows only on
// Windows.
TEST(CreateAdministratorsObject, MadeNewOrRefusedWhoeverMadeTheNameFirst) {
    using Kind = AdministratorsObjectKind;
    const std::string anyone = "";
    const std::string deniesUs = "D:(D;;GA;;;WD)";
    const struct {
        const char* what;
        Kind kind;
        First first;
        std::string sddl;  // of the object made first
        DWORD error;
        const char* failure;  // after "<call>(<name>)"; null when made
    } cases[] = {
        {"an event, nothing at the name", Kind::Event, First::Nothing, "", ERROR_SUCCESS, nullptr},
        {"a section, nothing at the name", Kind::Section, First::Nothing, "", ERROR_SUCCESS, nullptr},
        {"an event made first by an administrator's program", Kind::Event, First::Object, kAdministratorsObjectSddl,
         ERROR_ALREADY_EXISTS, ": another program made the object first"},
        {"a section made first by an administrator's program", Kind::Section, First::Object,
         kAdministratorsObjectSddl, ERROR_ALREADY_EXISTS, ": another program made the object first"},
        {"an event made first by anyone", Kind::Event, First::Object, anyone, ERROR_ALREADY_EXISTS,
         ": another program made the object first"},
        {"a section made first by anyone", Kind::Section, First::Object, anyone, ERROR_ALREADY_EXISTS,
         ": another program made the object first"},
        {"a link to an administrators' event", Kind::Event, First::Link, kAdministratorsObjectSddl,
         ERROR_ALREADY_EXISTS, ": another program made the object first"},
        {"a link to an administrators' section", Kind::Section, First::Link, kAdministratorsObjectSddl,
         ERROR_ALREADY_EXISTS, ": another program made the object first"},
        {"an event made first with a list that denies us", Kind::Event, First::Object, deniesUs, ERROR_ACCESS_DENIED,
         " failed with system error 5 "},
        {"a section where an event stands", Kind::Section, First::EventAtTheName, anyone, ERROR_INVALID_HANDLE,
         " failed with system error 6 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "TdsTest" + ipc::SharedMemoryUnsafe::createGuid();
        HANDLE first = nullptr;
        HANDLE link = nullptr;
        switch (c.first) {
        case First::Nothing:
            break;
        case First::Object:
            first = makeFirst(c.kind, name, c.sddl);
            ASSERT_NE(first, nullptr);
            break;
        case First::Link:
            first = makeFirst(c.kind, name + "Target", c.sddl);
            ASSERT_NE(first, nullptr);
            link = testutil::makeLinkFirst(name, first);
            ASSERT_NE(link, nullptr);
            break;
        case First::EventAtTheName:
            first = makeFirst(Kind::Event, name, c.sddl);
            ASSERT_NE(first, nullptr);
            break;
        }
        const std::string call = (c.kind == Kind::Event ? "CreateEventA(" : "CreateFileMappingA(") + name + ")";

        AdministratorsObject object = CreateAdministratorsObject(c.kind, name.c_str(), kSectionSize);

        EXPECT_EQ(object.error, c.error);
        EXPECT_EQ(object.call, call);
        if (c.failure == nullptr) {
            ASSERT_TRUE(object.made());
            EXPECT_EQ(object.failure(), "");
            EXPECT_EQ(securityOf(object.handle.get()), kAdministratorsObjectSddl);
            if (c.kind == Kind::Event) {
                EXPECT_EQ(WaitForSingleObject(object.handle.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
                SetEvent(object.handle.get());
                WaitForSingleObject(object.handle.get(), 0);
                EXPECT_EQ(WaitForSingleObject(object.handle.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0))
                    << "not a manual-reset event";
            } else {
                bool committed = false;
                EXPECT_EQ(bytesOf(object.handle.get(), &committed), std::string(kSectionSize, '\0'));
                EXPECT_TRUE(committed);
            }
        } else {
            EXPECT_FALSE(object.made());
            EXPECT_EQ(object.failure().rfind(call + c.failure, 0), 0u) << object.failure();
            // Left as its maker left it.
            if (c.kind == Kind::Event || c.first == First::EventAtTheName)
                EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_OBJECT_0));
            else
                EXPECT_EQ(bytesOf(first), std::string(reinterpret_cast<const char*>(kTheirBytes), kSectionSize));
        }
        if (link)
            CloseHandle(link);
        if (first)
            CloseHandle(first);
    }
}

}  // namespace
