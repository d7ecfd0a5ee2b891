// The runtime settings file written through its held folder: every step of
// the export and the restore (the new file made beside it, the old file
// renamed to the backup, the new one to the file's name, the backup
// removed) is relative to the held Quorvane\Tolva, so that a folder made a
// link in place while it is held (FolderSwap) takes none of them elsewhere;
// and a step that fails puts back what was there.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/file_links.h"
#include "common/files.h"
#include "common/folder_swap.h"
#include "common/log_capture.h"
#include "common/test_util.h"
#include "config/runtime_file.h"
#include "config/settings_config.h"
#include "foundation/admin_access_internal.h"
#include "foundation/relative_files_internal.h"

namespace {

const char kFileName[] = "tolva.settings.cfg";

// The names the write uses beside the file in this process.
std::string beside(const char* extension) {
    char id[16];
    std::snprintf(id, sizeof id, "%lx", static_cast<unsigned long>(GetCurrentProcessId()));
    return std::string(kFileName) + "." + id + "." + extension;
}

class RuntimeFileWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Wine reports every file as its user's: here the folders and the
        // file are the administrators' own, as an elevated run leaves them.
        admin_access_internal::setSecurityQueryForTesting([](HANDLE, SE_OBJECT_TYPE, PSECURITY_DESCRIPTOR* out) {
            return ConvertStringSecurityDescriptorToSecurityDescriptorA(
                       "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FRFX;;;BU)", SDDL_REVISION_1, out, nullptr)
                       ? static_cast<DWORD>(ERROR_SUCCESS)
                       : GetLastError();
        });
        ASSERT_TRUE(CreateDirectoryA(root_.file("Quorvane").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA(folder().c_str(), nullptr));
    }
    void TearDown() override {
        admin_access_internal::setSecurityQueryForTesting(nullptr);
        relative_files_internal::setRenameHookForTesting(nullptr);
    }
    std::string folder() const { return root_.file("Quorvane\\Tolva"); }
    std::string path() const { return folder() + "\\" + kFileName; }
    static void load(SettingsConfig& context, const std::string& text) {
        ASSERT_EQ(context.importFromString(text), 0) << text;
    }

    testutil::ScratchDir root_{"runtime-file"};
};

// The export over the file found, the export where there is none, and the
// restore that writes the file found back over the export: each lands in the
// held folder while its path leads elsewhere, and leaves nothing beside it.
TEST_F(RuntimeFileWriteTest, Write_EveryStepLandsInTheHeldFolder) {
    const struct {
        const char* name;
        const char* found;  // the file there before; null for none
        const char* settings;
        const char* written;
        std::vector<std::string> steps;
    } cases[] = {
        {"export over the file found", "AUTO_UPDATE=Disable\r\n", "AUTO_UPDATE=Enable\nEULA=Enable",
         "AUTO_UPDATE=Enable\r\nEULA=Enable\r\n",
         {"rename tolva.settings.cfg -> " + beside("bak"), "rename " + beside("tmp") + " -> tolva.settings.cfg",
          "remove " + beside("bak")}},
        {"export where none is", nullptr, "AUTO_UPDATE=Enable", "AUTO_UPDATE=Enable\n",
         {"rename " + beside("tmp") + " -> tolva.settings.cfg"}},
        {"restore of the file found over the export", "AUTO_UPDATE=Enable\r\n", "AUTO_UPDATE=Disable",
         "AUTO_UPDATE=Disable\r\n",
         {"rename tolva.settings.cfg -> " + beside("bak"), "rename " + beside("tmp") + " -> tolva.settings.cfg",
          "remove " + beside("bak")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::removeTree(folder() + ".held");
        DeleteFileA(path().c_str());
        if (c.found) {
            ASSERT_TRUE(testutil::writeFileBytes(path(), c.found));
        }
        testutil::ScratchDir victim("victim");
        for (const std::string& name : {std::string(kFileName), beside("tmp"), beside("bak")})
            ASSERT_TRUE(testutil::writeFileBytes(victim.file(name), "victim's own " + name));
        const auto victimBefore = testutil::snapshotTree(victim.path());
        SettingsConfig context;
        load(context, c.settings);
        std::map<std::string, std::string> held;
        std::vector<std::string> steps;
        {
            testutil::FolderSwap swap(folder(), victim.path());
            const RuntimeFileFolder files(path(), true);
            ASSERT_TRUE(swap.swapped());
            int32_t result = -1;
            EXPECT_EQ(files.write(context, &result),
                      c.found ? RuntimeFileTrust::Trusted : RuntimeFileTrust::Absent);
            EXPECT_EQ(result, 0);
            held = testutil::snapshotTree(swap.heldPath());
            steps = swap.steps();
        }
        EXPECT_EQ(held, (std::map<std::string, std::string>{{kFileName, c.written}}));
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(testutil::snapshotTree(victim.path()), victimBefore);
    }
}

// A step that fails leaves what was there: the old file back under its name
// and nothing beside it, with the settings library's code for a file that
// cannot be put in place (304).
TEST_F(RuntimeFileWriteTest, Write_AFailedStepPutsTheOldFileBack) {
    const struct {
        const char* name;
        const char* found;
        std::string failingTarget;  // the rename into this name fails
        std::vector<std::string> renames;
    } cases[] = {
        {"the old file cannot step aside", "AUTO_UPDATE=Disable\r\n", beside("bak"),
         {"tolva.settings.cfg -> " + beside("bak")}},
        {"the new file cannot take the name", "AUTO_UPDATE=Disable\r\n", kFileName,
         {"tolva.settings.cfg -> " + beside("bak"), beside("tmp") + " -> tolva.settings.cfg",
          beside("bak") + " -> tolva.settings.cfg"}},
        {"a new file cannot take the name", nullptr, kFileName, {beside("tmp") + " -> tolva.settings.cfg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(path().c_str());
        if (c.found) {
            ASSERT_TRUE(testutil::writeFileBytes(path(), c.found));
        }
        std::vector<std::string> renames;
        bool failed = false;
        relative_files_internal::setRenameHookForTesting(
            [&](const relative_files::Entry& entry, HANDLE into, const std::wstring& newName, bool replace) {
                const std::string from(entry.name.begin(), entry.name.end());
                const std::string to(newName.begin(), newName.end());
                renames.push_back(from + " -> " + to);
                // Once: the way back must work.
                if (to == c.failingTarget && !failed) {
                    failed = true;
                    return static_cast<DWORD>(ERROR_ACCESS_DENIED);
                }
                return relative_files_internal::systemRename(entry, into, newName, replace);
            });
        SettingsConfig context;
        load(context, "AUTO_UPDATE=Enable");
        int32_t result = -1;
        {
            const RuntimeFileFolder files(path(), true);
            files.write(context, &result);
        }
        relative_files_internal::setRenameHookForTesting(nullptr);
        EXPECT_EQ(result, 304);
        EXPECT_EQ(renames, c.renames);
        const auto left = testutil::snapshotTree(folder());
        if (c.found)
            EXPECT_EQ(left, (std::map<std::string, std::string>{{kFileName, c.found}}));
        else
            EXPECT_TRUE(left.empty());
    }
}

// The file an export makes is owned by the Administrators group, named as
// its owner, and not by the token's default owner, which a local policy may
// make the administrator's own account: the next run would judge such a
// file someone else's and ignore the settings in it. A token that may not
// name the group (a run that is not elevated) makes it with the list alone.
// Wine takes any owner and names its user the owner of every file, so the
// seam of the relative open plays the token's rule, and the security query
// answers what Windows keeps: the owner the create named, else the user.
TEST_F(RuntimeFileWriteTest, Write_TheFileMadeNamesTheAdministratorsAsOwner) {
    const std::string administrators = "S-1-5-32-544";
    const std::string user = "S-1-5-21-1004336348-1177238915-682003330-1001";
    const char kList[] = "D:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;FRFX;;;BU)";
    const struct {
        const char* name;
        const char* found;
        bool mayNameAdministrators;
        std::vector<std::string> ownersAsked;  // by each create of the new file, "" for none
        RuntimeFileTrust next;                 // how the next run judges the file
    } cases[] = {
        {"a new file, an elevated administrator's token", nullptr, true, {administrators}, RuntimeFileTrust::Trusted},
        {"over the file found, the same", "AUTO_UPDATE=Disable\r\n", true, {administrators},
         RuntimeFileTrust::Trusted},
        {"a new file, a token that may not name them", nullptr, false, {administrators, ""},
         RuntimeFileTrust::Untrusted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(path().c_str());
        if (c.found) {
            ASSERT_TRUE(testutil::writeFileBytes(path(), c.found));
        }
        // The file's owner as the system keeps it; the folders and the file
        // found are the administrators'.
        std::string owner = administrators;
        std::vector<std::string> ownersAsked;
        relative_files_internal::setOpenHookForTesting(
            [&](const relative_files::OpenRequest& request, ScopedWin32Handle* handle, bool* created) {
                const std::string name(request.name.begin(), request.name.end());
                if (name != beside("tmp") || request.disposition != FILE_CREATE)
                    return relative_files_internal::systemOpen(request, handle, created);
                PSID asked = nullptr;
                BOOL defaulted = FALSE;
                char* text = nullptr;
                std::string sid;
                if (request.security && GetSecurityDescriptorOwner(request.security, &asked, &defaulted) && asked &&
                    ConvertSidToStringSidA(asked, &text)) {
                    sid = text;
                    LocalFree(text);
                }
                ownersAsked.push_back(sid);
                if (!sid.empty() && !c.mayNameAdministrators)
                    return static_cast<DWORD>(ERROR_INVALID_OWNER);
                const DWORD error = relative_files_internal::systemOpen(request, handle, created);
                if (error == ERROR_SUCCESS)
                    owner = sid.empty() ? user : sid;
                return error;
            });
        admin_access_internal::setSecurityQueryForTesting(
            [&](HANDLE object, SE_OBJECT_TYPE, PSECURITY_DESCRIPTOR* out) {
                wchar_t final[MAX_PATH];
                const DWORD length = GetFinalPathNameByHandleW(object, final, MAX_PATH, 0);
                const std::wstring at(final, length < MAX_PATH ? length : 0);
                const std::wstring file = L"\\" + std::wstring(kFileName, kFileName + sizeof kFileName - 1);
                const bool isFile =
                    at.size() > file.size() && at.compare(at.size() - file.size(), file.size(), file) == 0;
                const std::string sddl = "O:" + (isFile ? owner : administrators) + kList;
                return ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, out, nullptr)
                           ? static_cast<DWORD>(ERROR_SUCCESS)
                           : GetLastError();
            });
        SettingsConfig context;
        load(context, "AUTO_UPDATE=Enable");
        int32_t result = -1;
        {
            const RuntimeFileFolder files(path(), true);
            files.write(context, &result);
        }
        relative_files_internal::setOpenHookForTesting(nullptr);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ownersAsked, c.ownersAsked);
        EXPECT_EQ(RuntimeFileFolder(path(), false).judge(), c.next);
    }
}

// Only read, folders that are not there are a settings file that is not
// there: nothing to log. What else keeps the folders from being held is one
// line naming the folder: a file where it goes when preparing, a link there
// either way (a real Unix link, which Wine shows as Windows shows a
// junction).
TEST_F(RuntimeFileWriteTest, Folder_NotThereIsLoggedOnlyWhenPreparing) {
    testutil::ScratchDir elsewhere("elsewhere");
    const struct {
        const char* name;
        const char* atTolva;  // "missing", "file" or "link"
        bool prepare;
        DWORD error;
        bool logged;
    } cases[] = {
        {"missing, only read", "missing", false, ERROR_PATH_NOT_FOUND, false},
        {"a file there, prepared", "file", true, ERROR_PATH_NOT_FOUND, true},
        {"a link there, only read", "link", false, ERROR_CANT_ACCESS_FILE, true},
    };
    ASSERT_TRUE(RemoveDirectoryA(folder().c_str()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.atTolva) == "file") {
            ASSERT_TRUE(testutil::writeFileBytes(folder(), "not a folder"));
        }
        std::unique_ptr<testutil::ScopedUnixLink> link;
        if (std::string(c.atTolva) == "link") {
            link.reset(new testutil::ScopedUnixLink(elsewhere.path(), folder()));
            ASSERT_TRUE(link->ready());
        }
        testutil::LogCapture log;
        const RuntimeFileFolder files(path(), c.prepare);
        EXPECT_FALSE(files.held());
        EXPECT_EQ(files.error(), c.error);
        EXPECT_EQ(log.count("Opening the folder"), c.logged ? 1u : 0u) << log.text();
        if (c.logged) {
            EXPECT_TRUE(log.contains("ERROR: Opening the folder " + folder() + " failed with system error " +
                                     std::to_string(c.error) + " ("))
                << log.text();
        }
        link.reset();
        DeleteFileA(folder().c_str());
    }
}

}  // namespace
