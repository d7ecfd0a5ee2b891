// Objects that only administrators may change: the judgement of owners and
// access lists, and folder chains and entries that no link can redirect.
// Links are real Unix symbolic links in the prefix (what Wine shows of them
// is the first test); owners and access lists, which Wine does not keep, come
// through the seam of the security query, and Windows' removal of a link as
// itself through the seams of the handle's facts and of the removal.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/file_links.h"
#include "common/files.h"
#include "common/test_util.h"
#include "foundation/admin_only.h"
#include "foundation/admin_only_internal.h"

namespace {

using Rule = HeldFolders::Rule;
using Mode = HeldFolders::Mode;

std::string finalPath(HANDLE handle) {
    char buffer[1024] = {};
    const DWORD length = GetFinalPathNameByHandleA(handle, buffer, sizeof buffer, FILE_NAME_NORMALIZED);
    return length > 0 && length < sizeof buffer ? buffer : "";
}

HANDLE openAny(const std::string& path, DWORD flags = 0) {
    return CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}


// What the tests here rely on Wine to do with a Unix link: a link to a
// folder shows as a reparse point by its name; a link to a file is followed
// without showing; a handle opened through either, whatever its flags, is
// the target's, and its final path names the target.
TEST(WineLinks, FolderLinkShowsFileLinkHidesBothOpenTheirTarget) {
    testutil::ScratchDir dir("links");
    CreateDirectoryA(dir.file("target").c_str(), nullptr);
    testutil::writeFileBytes(dir.file("target\\file.txt"), "target");
    const struct {
        const char* link;
        const char* target;
        bool shownAsLink;
    } cases[] = {
        {"folder-link", "target", true},
        {"file-link", "target\\file.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const testutil::ScopedUnixLink link(dir.file(c.target), dir.file(c.link));
        ASSERT_TRUE(link.ready());
        const DWORD attributes = GetFileAttributesA(dir.file(c.link).c_str());
        EXPECT_EQ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0, c.shownAsLink) << std::hex << attributes;
        for (DWORD flags : {0ul, static_cast<DWORD>(FILE_FLAG_OPEN_REPARSE_POINT)}) {
            const ScopedWin32Handle opened(openAny(dir.file(c.link), flags));
            const ScopedWin32Handle target(openAny(dir.file(c.target)));
            ASSERT_NE(opened.get(), INVALID_HANDLE_VALUE);
            BY_HANDLE_FILE_INFORMATION facts = {};
            ASSERT_TRUE(GetFileInformationByHandle(opened.get(), &facts));
            EXPECT_EQ(facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
            EXPECT_EQ(finalPath(opened.get()), finalPath(target.get()));
        }
    }
}

// The descriptor of an SDDL text, as the security query answers it.
DWORD descriptorOf(const std::string& sddl, PSECURITY_DESCRIPTOR* descriptor) {
    return ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, descriptor, nullptr)
               ? ERROR_SUCCESS
               : GetLastError();
}

const char kUser[] = "S-1-5-21-1004336348-1177238915-682003330-1001";

TEST(OnlyAdministratorsCanChange, WhatReachesAnObjectAFolderAndAFolderAbove) {
    const std::string user = kUser;
    const struct {
        std::string what;
        std::string sddl;
        bool object, folder, ancestor;
    } cases[] = {
        {"read and execute for Users", "O:BAD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;FRFX;;;BU)", true, true, true},
        {"the protected folder list", kProtectedFolderSddl + std::string("") , false, false, false},
        {"add files for Users", "O:BAD:(A;;FA;;;BA)(A;;0x100002;;;BU)", false, false, true},
        {"add folders for Users", "O:BAD:(A;;FA;;;BA)(A;;0x100004;;;BU)", false, false, true},
        {"delete entries for Users", "O:BAD:(A;;FA;;;BA)(A;;0x100040;;;BU)", true, false, false},
        {"delete for Users", "O:BAD:(A;;FA;;;BA)(A;;0x110000;;;BU)", false, false, false},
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
        // The protected folder list names no owner: an elevated run's own
        // folder is owned by Administrators.
        const std::string sddl = c.what == "the protected folder list" ? "O:BA" + c.sddl : c.sddl;
        const bool expectProtected = c.what == "the protected folder list";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_EQ(descriptorOf(sddl, &descriptor), static_cast<DWORD>(ERROR_SUCCESS)) << sddl;
        EXPECT_EQ(OnlyAdministratorsCanChange(descriptor, ChangeReach::Object), expectProtected || c.object);
        EXPECT_EQ(OnlyAdministratorsCanChange(descriptor, ChangeReach::Folder), expectProtected || c.folder);
        EXPECT_EQ(OnlyAdministratorsCanChange(descriptor, ChangeReach::AncestorFolder), expectProtected || c.ancestor);
        LocalFree(descriptor);
    }
}

// A scratch root, with the seams of the security query and the protection
// observer: each folder answers the owner and list its case gives it, by its
// final path, and each protected list set is recorded.
class HeldFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        admin_only_internal::setSecurityQueryForTesting(
            [this](HANDLE object, SE_OBJECT_TYPE, PSECURITY_DESCRIPTOR* descriptor) {
                const std::string at = finalPath(object);
                for (const auto& entry : security_)
                    if (at.size() >= entry.first.size() &&
                        lstrcmpiA(at.substr(at.size() - entry.first.size()).c_str(), entry.first.c_str()) == 0)
                        return descriptorOf(entry.second, descriptor);
                return descriptorOf(kAdministrators, descriptor);
            });
        admin_only_internal::setProtectionObserverForTesting([this](const std::string& path, const std::string& sddl) {
            protected_.push_back(path.substr(root_.path().size() + 1) + " " + sddl);
        });
    }
    void TearDown() override {
        admin_only_internal::setSecurityQueryForTesting(nullptr);
        admin_only_internal::setProtectionObserverForTesting(nullptr);
        admin_only_internal::setFileFactsHookForTesting(nullptr);
        admin_only_internal::setRemovalHookForTesting(nullptr);
    }
    std::string at(const std::string& relative) const { return root_.file(relative); }
    void makeFolder(const std::string& relative) { ASSERT_TRUE(CreateDirectoryA(at(relative).c_str(), nullptr)); }
    void makeFile(const std::string& relative, const std::string& text) {
        ASSERT_TRUE(testutil::writeFileBytes(at(relative), text));
    }

    static constexpr char kAdministrators[] = "O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FRFX;;;BU)";
    static constexpr char kLoose[] = "O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FRFX;;;BU)(A;CI;0x100006;;;BU)";
    testutil::ScratchDir root_{"chain"};
    // Final-path endings and the owner and list of the folder there.
    std::map<std::string, std::string> security_;
    std::vector<std::string> protected_;
};

// What each rule makes of a folder found there, or of none.
TEST_F(HeldFoldersTest, Open_EachRuleMakesOrKeepsTheFolderItFinds) {
    const std::string userOwned = std::string("O:") + kUser + "D:(A;OICI;FA;;;" + kUser + ")";
    const std::string sddl = kProtectedFolderSddl;
    const struct {
        const char* name;
        Rule rule;
        Mode mode;
        const char* found;  // owner and list of a folder found there; null: none
        DWORD error;
        std::vector<std::string> protectedLists;
        bool administratorsOnly;
        bool foundFileKept;
    } cases[] = {
        // A user's folder is never the administrators' own.
        {"user folder made", Rule::UserFolder, Mode::Create, nullptr, ERROR_SUCCESS, {}, false, false},
        {"machine folder made protected", Rule::MachineFolder, Mode::Create, nullptr, ERROR_SUCCESS,
         {"lvl " + sddl}, true, false},
        {"machine folder of the administrators kept", Rule::MachineFolder, Mode::Create, kAdministrators,
         ERROR_SUCCESS, {}, true, true},
        {"machine folder others may add to gets the list", Rule::MachineFolder, Mode::Create, kLoose, ERROR_SUCCESS,
         {"lvl " + sddl}, true, true},
        {"machine folder of a user kept as found", Rule::MachineFolder, Mode::Create, userOwned.c_str(),
         ERROR_SUCCESS, {}, false, true},
        {"shared folder others may add to keeps its list", Rule::SharedMachineFolder, Mode::Create, kLoose,
         ERROR_SUCCESS, {}, true, true},
        {"fresh folder of a user made again", Rule::FreshMachineFolder, Mode::Create, userOwned.c_str(),
         ERROR_SUCCESS, {"lvl " + sddl}, false, false},
        {"fresh folder of the administrators kept", Rule::FreshMachineFolder, Mode::Create, kAdministrators,
         ERROR_SUCCESS, {}, true, true},
        {"nothing made when only looking", Rule::MachineFolder, Mode::Existing, nullptr, ERROR_PATH_NOT_FOUND, {},
         false, false},
        {"nothing changed when only looking", Rule::MachineFolder, Mode::Existing, kLoose, ERROR_SUCCESS, {}, false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        protected_.clear();
        security_.clear();
        testutil::removeTree(at("lvl"));
        if (c.found) {
            makeFolder("lvl");
            makeFile("lvl\\found.txt", "found");
            security_["\\lvl"] = c.found;
        }
        std::shared_ptr<HeldFolders> chain;
        EXPECT_EQ(HeldFolders::open(root_.path(), {{"lvl", c.rule}}, c.mode, &chain), c.error);
        EXPECT_EQ(protected_, c.protectedLists);
        if (c.error == ERROR_SUCCESS) {
            ASSERT_TRUE(chain);
            EXPECT_EQ(chain->path(), at("lvl"));
            EXPECT_EQ(chain->administratorsOnly(), c.administratorsOnly);
        } else {
            EXPECT_FALSE(chain);
            EXPECT_FALSE(testutil::fileExists(at("lvl")));
        }
        EXPECT_EQ(testutil::fileExists(at("lvl\\found.txt")), c.foundFileKept);
    }
}

// Each level is held without delete sharing while the chain lives: no one can
// rename or delete it, and it goes back to them when the chain is let go.
TEST_F(HeldFoldersTest, Open_LevelsStayHeldUntilLetGo) {
    std::shared_ptr<HeldFolders> chain;
    ASSERT_EQ(HeldFolders::open(root_.path(), {{"a", Rule::UserFolder}, {"b", Rule::UserFolder}}, Mode::Create, &chain),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(chain->pathOf("x"), at("a\\b\\x"));
    EXPECT_FALSE(MoveFileA(at("a\\b").c_str(), at("a\\moved").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(RemoveDirectoryA(at("a\\b").c_str()));
    chain.reset();
    EXPECT_TRUE(MoveFileA(at("a\\b").c_str(), at("a\\moved").c_str()));
}

// A link at a level, to a folder with files: nothing of the target is
// removed or written. Wine opens the target through it and shows no link on
// the handle, so the link cannot be removed as itself: the chain fails.
TEST_F(HeldFoldersTest, Open_ALinkTheSystemFollowsFailsAndLeavesItsTarget) {
    makeFolder("target");
    makeFile("target\\victim.txt", "victim");
    for (Rule rule : {Rule::UserFolder, Rule::MachineFolder, Rule::FreshMachineFolder}) {
        for (Mode mode : {Mode::Create, Mode::Existing}) {
            const testutil::ScopedUnixLink link(at("target"), at("lvl"));
            ASSERT_TRUE(link.ready());
            security_["\\target"] = std::string("O:") + kUser + "D:(A;;FA;;;" + kUser + ")";
            std::shared_ptr<HeldFolders> chain;
            EXPECT_EQ(HeldFolders::open(root_.path(), {{"lvl", rule}}, mode, &chain),
                      static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
            EXPECT_FALSE(chain);
            EXPECT_EQ(testutil::readFileText(at("target\\victim.txt")), "victim");
        }
    }
    EXPECT_TRUE(protected_.empty());
}

// What Windows shows of a junction opened as itself (its handle a reparse
// point) and does when that handle is removed (the link goes): the seams
// stand in for both, as Wine does neither. The link is removed as the link,
// its target stays whole, and a real folder is made in its place.
TEST_F(HeldFoldersTest, Open_ALinkShownAsOneIsRemovedAsItselfAndMadeAgain) {
    makeFolder("target");
    makeFile("target\\victim.txt", "victim");
    ASSERT_TRUE(testutil::makeUnixSymlink(at("target"), at("lvl")));
    const std::string targetFinal = [&] {
        const ScopedWin32Handle target(openAny(at("target")));
        return finalPath(target.get());
    }();
    // Windows: a handle on the link, opened as itself, is a reparse point.
    admin_only_internal::setFileFactsHookForTesting([targetFinal](HANDLE handle, BY_HANDLE_FILE_INFORMATION* facts) {
        if (!GetFileInformationByHandle(handle, facts))
            return FALSE;
        if (finalPath(handle) == targetFinal)
            facts->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        return TRUE;
    });
    std::vector<std::string> removed;
    admin_only_internal::setRemovalHookForTesting([&](HANDLE handle) {
        removed.push_back(finalPath(handle) == targetFinal ? "link" : "other");
        // Windows removes the link itself through that handle.
        return testutil::removeUnixSymlink(at("lvl")) ? TRUE : FALSE;
    });
    std::shared_ptr<HeldFolders> chain;
    ASSERT_EQ(HeldFolders::open(root_.path(), {{"lvl", Rule::MachineFolder}}, Mode::Create, &chain),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(removed, std::vector<std::string>{"link"});
    EXPECT_EQ(protected_, std::vector<std::string>{std::string("lvl ") + kProtectedFolderSddl});
    EXPECT_EQ(testutil::readFileText(at("target\\victim.txt")), "victim");
    EXPECT_EQ(GetFileAttributesA(at("lvl").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_FALSE(testutil::fileExists(at("lvl\\victim.txt")));
}

class HeldFolderEntriesTest : public HeldFoldersTest {
protected:
    void SetUp() override {
        HeldFoldersTest::SetUp();
        makeFolder("outside");
        makeFile("outside\\victim.txt", "victim");
        ASSERT_EQ(HeldFolders::open(root_.path(), {{"in", Rule::UserFolder}}, Mode::Create, &chain_),
                  static_cast<DWORD>(ERROR_SUCCESS));
    }
    void TearDown() override {
        chain_.reset();
        HeldFoldersTest::TearDown();
    }
    std::shared_ptr<HeldFolders> chain_;
};

// What stands at a name goes as that entry itself, never through a link.
TEST_F(HeldFolderEntriesTest, RemoveEntry_RemovesTheEntryItselfOnly) {
    // A folder with a read-only file and a folder inside.
    makeFolder("in\\tree");
    makeFolder("in\\tree\\sub");
    makeFile("in\\tree\\sub\\deep.txt", "x");
    makeFile("in\\tree\\ro.txt", "x");
    SetFileAttributesA(at("in\\tree\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(chain_->removeEntry("tree"), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(testutil::fileExists(at("in\\tree")));
    // Nothing there.
    EXPECT_EQ(chain_->removeEntry("none"), static_cast<DWORD>(ERROR_SUCCESS));
    // A hard link's name goes; the file keeps its other name.
    ASSERT_TRUE(CreateHardLinkA(at("in\\hard").c_str(), at("outside\\victim.txt").c_str(), nullptr));
    EXPECT_EQ(chain_->removeEntry("hard"), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(testutil::fileExists(at("in\\hard")));
    EXPECT_EQ(testutil::readFileText(at("outside\\victim.txt")), "victim");
    // Links the system follows: their targets stay, and the links too.
    for (const char* target : {"outside\\victim.txt", "outside"}) {
        SCOPED_TRACE(target);
        const testutil::ScopedUnixLink link(at(target), at("in\\link"));
        ASSERT_TRUE(link.ready());
        EXPECT_EQ(chain_->removeEntry("link"), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
        EXPECT_EQ(testutil::readFileText(at("outside\\victim.txt")), "victim");
    }
    // A folder with a link inside cannot be emptied through it.
    makeFolder("in\\holder");
    {
        const testutil::ScopedUnixLink link(at("outside"), at("in\\holder\\away"));
        ASSERT_TRUE(link.ready());
        EXPECT_EQ(chain_->removeEntry("holder"), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
    }
    EXPECT_EQ(testutil::readFileText(at("outside\\victim.txt")), "victim");
}

// Files are made new at their names: whatever stood there goes first (as
// itself) when asked to, else the create fails; a link there is never
// written through.
TEST_F(HeldFolderEntriesTest, CreateFile_NewAtItsNameNeverThroughALink) {
    makeFile("in\\old.bin", "old");
    ScopedWin32Handle file;
    EXPECT_EQ(chain_->createFile("old.bin", GENERIC_WRITE, 0, nullptr, 0, false, &file),
              static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(chain_->createFile("old.bin", GENERIC_WRITE, 0, nullptr, 0, true, &file),
              static_cast<DWORD>(ERROR_SUCCESS));
    file.reset();
    EXPECT_EQ(testutil::readFileText(at("in\\old.bin")), "");
    for (bool replace : {false, true}) {
        const testutil::ScopedUnixLink link(at("outside\\victim.txt"), at("in\\new.bin"));
        ASSERT_TRUE(link.ready());
        EXPECT_NE(chain_->createFile("new.bin", GENERIC_WRITE, 0, nullptr, 0, replace, &file),
                  static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(file.get(), nullptr);
        EXPECT_EQ(testutil::readFileText(at("outside\\victim.txt")), "victim");
    }
}

// A held file's entry and path: the file at the name, with one name; and the
// path, as a reader opens it, names the very file held.
TEST_F(HeldFolderEntriesTest, CheckEntryAndPath_TheHeldFileOnlyUnderItsName) {
    makeFile("in\\package.msi", "package");
    ScopedWin32Handle held;
    ASSERT_EQ(chain_->openFile("package.msi", GENERIC_READ, FILE_SHARE_READ, &held), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(chain_->checkEntry("package.msi", held.get()), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(chain_->checkPathNames("package.msi", held.get()), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(chain_->checkEntry("other.msi", held.get()), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
    makeFile("in\\other.msi", "other");
    EXPECT_EQ(chain_->checkPathNames("other.msi", held.get()), static_cast<DWORD>(ERROR_FILE_INVALID));
    // A second name made for it.
    ASSERT_TRUE(CreateHardLinkA(at("outside\\second").c_str(), at("in\\package.msi").c_str(), nullptr));
    EXPECT_EQ(chain_->checkEntry("package.msi", held.get()), static_cast<DWORD>(ERROR_TOO_MANY_LINKS));
    DeleteFileA(at("outside\\second").c_str());
    // A file link at a name is opened through, never as the entry there.
    const testutil::ScopedUnixLink link(at("outside\\victim.txt"), at("in\\linked.msi"));
    ASSERT_TRUE(link.ready());
    ScopedWin32Handle linked;
    EXPECT_EQ(chain_->openFile("linked.msi", GENERIC_READ, FILE_SHARE_READ, &linked),
              static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
    EXPECT_EQ(linked.get(), nullptr);
}

// Windows refuses to rename a folder above an open file; Wine does not, so
// here the held package's folder can be moved away and another put at its
// path, as on Windows a folder not held could: the path then names another
// file, and the check before msiexec says so.
TEST_F(HeldFoldersTest, CheckPathNames_APathThatNamesAnotherFileIsRefused) {
    makeFolder("p");
    makeFolder("p\\q");
    std::shared_ptr<HeldFolders> chain;
    ASSERT_EQ(HeldFolders::open(at("p\\q"), {{"a", Rule::UserFolder}}, Mode::Create, &chain),
              static_cast<DWORD>(ERROR_SUCCESS));
    makeFile("p\\q\\a\\package.msi", "package");
    ScopedWin32Handle held;
    ASSERT_EQ(chain->openFile("package.msi", GENERIC_READ, FILE_SHARE_READ, &held), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(MoveFileA(at("p").c_str(), at("moved").c_str())) << "Wine refused to move the folder above";
    makeFolder("p");
    makeFolder("p\\q");
    makeFolder("p\\q\\a");
    makeFile("p\\q\\a\\package.msi", "package");
    EXPECT_EQ(chain->checkPathNames("package.msi", held.get()), static_cast<DWORD>(ERROR_FILE_INVALID));
}

}  // namespace
