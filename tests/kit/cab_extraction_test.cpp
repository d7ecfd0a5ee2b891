// The kit's cabinets written out of the program's resources (this test
// program carries them as the launcher does) into the real package folder
// and held there, and the named event that tells the package they are there.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/files.h"
#include "common/log_capture.h"
#include "common/named_objects.h"
#include "common/test_util.h"
#include "foundation/admin_access.h"
#include "kit/cab_extraction.h"
#include "launcher/msi_package_internal.h"
#include "launcher/product_version.h"
#include "sample_packages.h"
#include "support/file_prober_control.h"

namespace {

std::string cabinetPath(const char* prefix) {
    return GetKitPackageFolder(true) + "\\" + GetCabinetFileName(prefix, kRuntimeVersion);
}

// A fresh event per test, made the launcher's way.
class CabExtraction : public ::testing::Test {
protected:
    void SetUp() override {
        for (const KitCabinet& cab : kKitCabinets)
            DeleteFileA(cabinetPath(cab.prefix).c_str());
        event_ = CreateCabExtractEvent();
        ASSERT_NE(event_, nullptr);
    }
    void TearDown() override {
        msi_package_internal::setWriteHookForTesting(nullptr);
        held_.releaseAll();
        for (const KitCabinet& cab : kKitCabinets)
            DeleteFileA(cabinetPath(cab.prefix).c_str());
        if (event_)
            CloseHandle(event_);
    }
    bool eventSet() const { return WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }
    HANDLE event_ = nullptr;
    HeldFiles held_;
};

const struct {
    const char* prefix;
    const char* built;
} kBuiltCabinets[] = {
    {"ss", TDS_SAMPLE_KIT_CAB_SS_HOST_PATH},
    {"st", TDS_SAMPLE_KIT_CAB_ST_HOST_PATH},
    {"sj", TDS_SAMPLE_KIT_CAB_SJ_HOST_PATH},
    {"sz", TDS_SAMPLE_KIT_CAB_SZ_HOST_PATH},
};

TEST(CabinetNames, GetCabinetFileName_PrefixVersionDigitsAndZero) {
    EXPECT_EQ(GetCabinetFileName("ss", "9.1.4_12"), "ss914120.cab");
    EXPECT_EQ(GetCabinetFileName("sz", "10.0.2_05"), "sz100205" "0.cab");
    EXPECT_NE(GetKitPackageFolder(true).find(std::string("\\Brask\\Tolva\\vindel") + kRuntimeVersion + "_x64"),
              std::string::npos);
}

TEST(CabinetExtractionThread, WritesAllFourByteForByteHoldsThemThenSetsTheEvent) {
    for (const KitCabinet& cab : kKitCabinets)
        DeleteFileA(cabinetPath(cab.prefix).c_str());
    CabinetExtraction extraction(GetModuleHandleA(nullptr));
    ASSERT_TRUE(extraction.createEvent());
    // Every chunk of every cabinet is written before the event is set.
    static HANDLE event;
    static int setBeforeWrite;
    event = extraction.event();
    setBeforeWrite = 0;
    msi_package_internal::setWriteHookForTesting([](HANDLE file, const void* data, DWORD size, DWORD* written) {
        setBeforeWrite += WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        return WriteFile(file, data, size, written, nullptr);
    });
    extraction.start();
    EXPECT_EQ(WaitForSingleObject(extraction.event(), 30000), WAIT_OBJECT_0);
    msi_package_internal::setWriteHookForTesting(nullptr);
    EXPECT_EQ(setBeforeWrite, 0);
    for (const auto& cab : kBuiltCabinets) {
        const std::vector<uint8_t> written = testutil::readFileBytes(cabinetPath(cab.prefix));
        EXPECT_EQ(written, testutil::readFileBytes(testutil::hostPath(cab.built))) << cab.prefix;
        ASSERT_GE(written.size(), 4u);
        EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "MSCF");
        // Held until the install has ended: another program reads it, but
        // cannot change, rename or delete it.
        EXPECT_EQ(tds_test::probeFile(cabinetPath(cab.prefix)), tds_test::kHeld) << cab.prefix;
    }
    EXPECT_EQ(extraction.cabinets().count(), 4u);
    extraction.finish();
    for (const auto& cab : kBuiltCabinets)
        EXPECT_EQ(tds_test::probeFile(cabinetPath(cab.prefix)), tds_test::kNotHeld) << cab.prefix;
}

// A cabinet missing from the folder could be put there by any program of the
// user: unless all four are written and held, the package is never told to
// read them and fails its install when it has waited in vain.
TEST_F(CabExtraction, ExtractCabinets_AFailedWriteSkipsThatCabinetAndLeavesTheEventUnset) {
    // The second cabinet cannot be written: the run goes on.
    // Each sample cabinet fits one chunk: the second write is the second
    // cabinet's.
    static int calls;
    calls = 0;
    msi_package_internal::setWriteHookForTesting([](HANDLE file, const void* data, DWORD size, DWORD* written) {
        if (++calls == 2) {
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }
        return WriteFile(file, data, size, written, nullptr);
    });
    EXPECT_EQ(ExtractCabinets(GetModuleHandleA(nullptr), event_, &held_), 3);
    EXPECT_FALSE(eventSet());
    EXPECT_EQ(held_.count(), 3u);
    for (const char* prefix : {"ss", "sj", "sz"})
        EXPECT_GT(testutil::readFileBytes(cabinetPath(prefix)).size(), 4u) << prefix;
    EXPECT_EQ(calls, 4);
}

TEST_F(CabExtraction, ExtractCabinets_WithoutResourcesLeavesTheEventUnset) {
    // A module without the cabinets (kernel32) writes nothing.
    EXPECT_EQ(ExtractCabinets(GetModuleHandleA("kernel32.dll"), event_, &held_), 0);
    EXPECT_FALSE(eventSet());
    for (const KitCabinet& cab : kKitCabinets)
        EXPECT_FALSE(testutil::fileExists(cabinetPath(cab.prefix))) << cab.prefix;
}

// Without a holder nothing keeps the cabinets as written until msiexec reads
// them: they are written, and the package is never told they are there.
TEST_F(CabExtraction, ExtractCabinets_WithoutAHolderLeavesTheEventUnset) {
    EXPECT_EQ(ExtractCabinets(GetModuleHandleA(nullptr), event_, nullptr), 4);
    EXPECT_FALSE(eventSet());
}

// A cabinet that another program holds open for writing is not ours to
// hand to the package, whatever it holds.
TEST_F(CabExtraction, ExtractCabinets_ACabinetHeldByAnotherProgramLeavesTheEventUnset) {
    CreateDirectoryA(GetKitPackageFolder(true).c_str(), nullptr);
    const std::string planted = cabinetPath("st");
    testutil::ChildProcess holder;
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "TdsCabinetPlanted");
    ResetEvent(ready);
    ASSERT_TRUE(holder.start(testutil::quote(testutil::besideExe("file_holder.exe")) +
                             " --share rw --access rw --ready-event TdsCabinetPlanted " + testutil::quote(planted)));
    ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(ExtractCabinets(GetModuleHandleA(nullptr), event_, &held_), 3);
    EXPECT_FALSE(eventSet());
    holder.terminate();
    CloseHandle(ready);
}

// The event is made new, owned by the Administrators group and settable by
// SYSTEM and Administrators only, and not set. One that stood at the name
// already, here another elevated program's (owned by Administrators, as ours
// would be) and set, is refused with one ERROR line and left as it is; the
// extraction then never starts.
TEST(CabExtractEvent, CreateCabExtractEvent_MadeNewElseRefused) {
    const struct {
        const char* what;
        bool madeFirst;
    } cases[] = {
        {"nothing at the name", false},
        {"an administrators' event made first and set", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE theirs = nullptr;
        if (c.madeFirst) {
            theirs = testutil::makeEventFirst(kCabExtractEventName, kAdministratorsObjectSddl);
            ASSERT_NE(theirs, nullptr);
            SetEvent(theirs);
        }
        testutil::LogCapture log;
        HANDLE event = CreateCabExtractEvent();
        CabinetExtraction extraction(GetModuleHandleA(nullptr));
        if (!c.madeFirst) {
            ASSERT_NE(event, nullptr);
            PSECURITY_DESCRIPTOR descriptor = nullptr;
            ASSERT_EQ(GetSecurityInfo(event, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, nullptr, nullptr, &descriptor),
                      static_cast<DWORD>(ERROR_SUCCESS));
            char* sddl = nullptr;
            ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorA(
                descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &sddl, nullptr));
            EXPECT_STREQ(sddl, kAdministratorsObjectSddl);
            LocalFree(sddl);
            LocalFree(descriptor);
            EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
            CloseHandle(event);
            EXPECT_TRUE(extraction.createEvent());
            EXPECT_EQ(log.text(), "");
        } else {
            EXPECT_EQ(event, nullptr);
            if (event)
                CloseHandle(event);
            EXPECT_FALSE(extraction.createEvent());
            EXPECT_EQ(log.count(std::string("ERROR: CreateEventA(") + kCabExtractEventName +
                                "): another program made the object first"),
                      2u)
                << log.text();
            EXPECT_EQ(log.count("ERROR:"), 2u) << log.text();
            EXPECT_EQ(WaitForSingleObject(theirs, 0), static_cast<DWORD>(WAIT_OBJECT_0));
            CloseHandle(theirs);
        }
    }
}

// The kit package's cabinet check, run as the package runs it: it refuses an
// event that the launcher did not make, even when it is set and the
// cabinets are in place.
TEST(KitCabCheck, EventNotMadeByTheLauncherFailsTheCheck) {
    const std::string folder = GetKitPackageFolder(true);
    HeldFiles held;
    std::string names;
    for (const KitCabinet& cab : kKitCabinets)
        names += " " + GetCabinetFileName(cab.prefix, kRuntimeVersion);
    const std::string check =
        testutil::quote(testutil::hostPath(TDS_KIT_CAB_CHECK_HOST_PATH)) + " " + testutil::quote(folder) + names;
    const struct {
        const char* name;
        bool launchers;
        DWORD exitCode;
    } cases[] = {
        {"made by the launcher", true, 0},
        {"made by another program", false, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE event = c.launchers ? CreateCabExtractEvent() : CreateEventA(nullptr, TRUE, FALSE, kCabExtractEventName);
        ASSERT_NE(event, nullptr);
        // The cabinets are written (and held) and the event set in both cases.
        EXPECT_EQ(ExtractCabinets(GetModuleHandleA(nullptr), event, &held), 4);
        ASSERT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_EQ(testutil::runProcess(check, 90000).exitCode, c.exitCode);
        held.releaseAll();
        CloseHandle(event);
    }
    for (const KitCabinet& cab : kKitCabinets)
        DeleteFileA(cabinetPath(cab.prefix).c_str());
}

}  // namespace
