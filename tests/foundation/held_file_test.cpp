// A held file against the user's other programs, each probe from a process
// of its own: readable as msiexec and GDI+ read, and nothing else until it
// is released.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <utility>

#include "common/child_process.h"
#include "common/files.h"
#include "common/program_folder.h"
#include "common/test_util.h"
#include "foundation/held_file.h"
#include "support/file_prober_control.h"

namespace {

// Before each test, writes the package into the scratch folder and holds that folder with no
// levels under Mode::Existing, so nothing is made; the HeldFile in each test body is gone before
// TearDown deletes the file.
class HeldFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testutil::writeFileBytes(path_, kBytes));
        ASSERT_EQ(HeldFolders::open({dir_.path(), {}}, HeldFolders::Mode::Existing, &folder_),
                  static_cast<DWORD>(ERROR_SUCCESS));
    }
    void TearDown() override { DeleteFileA(path_.c_str()); }

    // verifyContent is given sizeof kBytes - 1 = 29 bytes, leaving the terminating null out.
    static constexpr char kBytes[] = "MSCF a package of a few bytes";
    testutil::ScratchDir dir_{"held"};
    // Initialised after dir_ only because it is declared after it; moving it above dir_ would
    // build the path from an unmade ScratchDir.
    std::string path_ = dir_.file("package.msi");
    std::shared_ptr<HeldFolders> folder_;
};

TEST_F(HeldFileTest, Hold_OthersReadButCannotWriteRenameOrDeleteUntilReleased) {
    HeldFile file;
    ASSERT_EQ(file.hold(folder_, "package.msi"), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(file.isHeld());
    EXPECT_EQ(file.path(), path_);
    // The probe runs in a process of its own, so the hold is seen as other programs see it.
    EXPECT_EQ(tds_test::probeFile(path_), tds_test::kHeld);
    // A move hands the hold on; it does not let go of the file.
    HeldFile moved = std::move(file);
    // A moved-from HeldFile holds nothing, and destroying it must not release the file.
    EXPECT_FALSE(file.isHeld());
    EXPECT_EQ(tds_test::probeFile(path_), tds_test::kHeld);
    HeldFiles files;
    files.add(std::move(moved));
    EXPECT_EQ(files.count(), 1u);
    EXPECT_EQ(tds_test::probeFile(path_), tds_test::kHeld);
    files.releaseAll();
    EXPECT_EQ(files.count(), 0u);
    EXPECT_EQ(tds_test::probeFile(path_), tds_test::kNotHeld);
}

TEST_F(HeldFileTest, Hold_RefusedWhileAnotherProgramMayWrite) {
    // A named event may already exist and then keeps its old state, hence the ResetEvent below.
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "TdsHeldFileWriterReady");
    ResetEvent(ready);
    testutil::ChildProcess writer;
    ASSERT_TRUE(writer.start(testutil::quote(testutil::besideExe("file_holder.exe")) +
                             " --access w --share rwd --disposition existing --ready-event TdsHeldFileWriterReady " +
                             testutil::quote(path_)));
    // Waits up to 30 seconds until the writer has the file open for writing, sharing read, write
    // and delete.
    ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
    HeldFile file;
    EXPECT_EQ(file.hold(folder_, "package.msi"), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(file.isHeld());
    writer.terminate();
    CloseHandle(ready);
}

TEST_F(HeldFileTest, VerifyContent_ComparesTheWholeFileThroughTheHeldHandle) {
    HeldFile file;
    // With no handle held, verification answers ERROR_INVALID_HANDLE rather than comparing.
    EXPECT_EQ(file.verifyContent(kBytes, sizeof kBytes - 1), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    ASSERT_EQ(file.hold(folder_, "package.msi"), static_cast<DWORD>(ERROR_SUCCESS));
    std::string other = kBytes;
    // Same length, one byte changed: size 29 gives index 14, and the byte there is XORed with
    // 0x20.
    other[other.size() / 2] ^= 0x20;
    const struct {
        const char* name;
        std::string bytes;
        DWORD expected;
    } cases[] = {
        {"same", kBytes, ERROR_SUCCESS},
        {"a byte differs", other, ERROR_FILE_INVALID},
        {"shorter", std::string(kBytes).substr(0, 5), ERROR_FILE_INVALID},
        {"longer", std::string(kBytes) + "!", ERROR_FILE_INVALID},
        {"empty", "", ERROR_FILE_INVALID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reuses the one held handle, so each comparison must start at offset 0.
        EXPECT_EQ(file.verifyContent(c.bytes.data(), c.bytes.size()), c.expected);
    }
    // Read again from the start each time.
    EXPECT_EQ(file.verifyContent(kBytes, sizeof kBytes - 1), static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace
