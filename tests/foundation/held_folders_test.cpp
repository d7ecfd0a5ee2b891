// Folder chains and the entries in them, which no link can redirect. Links
// are real Unix symbolic links in the prefix (what Wine shows of them is the
// first test); owners and access lists, which Wine does not keep, come
// through the seam of the security query, and what Windows does unlike Wine
// (a link opened and removed as itself, a dangling link, a folder made a
// mount point in place) through the seams of the handle's facts and of the
// relative file calls.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>
#include <winternl.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/file_links.h"
#include "common/files.h"
#include "common/folder_swap.h"
#include "common/short_names.h"
#include "common/test_util.h"
#include "foundation/admin_access.h"
#include "foundation/admin_access_internal.h"
#include "foundation/held_folders.h"
#include "foundation/held_folders_internal.h"
#include "foundation/relative_files_internal.h"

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

// Which file a handle or path is: its volume and file index.
using FileId = std::pair<DWORD, unsigned long long>;
FileId idOf(const BY_HANDLE_FILE_INFORMATION& facts) {
    return {facts.dwVolumeSerialNumber,
            (static_cast<unsigned long long>(facts.nFileIndexHigh) << 32) | facts.nFileIndexLow};
}
FileId idOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION facts = {};
    return GetFileInformationByHandle(handle, &facts) ? idOf(facts) : FileId();
}
FileId idOf(const std::string& path) {
    const ScopedWin32Handle handle(openAny(path));
    return idOf(handle.get());
}

// Renames from to to with /bin/mv, which heeds no share mode: Windows
// refuses to rename a held folder, and a test renames one so to stand for
// what its owner may do there (make it a mount point in place).
bool moveUnix(const std::string& from, const std::string& to) {
    return testutil::runUnixAndWaitFor(
        "Z:\\bin\\mv", "/bin/mv \"" + testutil::unixPathOf(from) + "\" \"" + testutil::unixPathOf(to) + "\"", to, true);
}

// The final path as Windows answers it for a path of any length (up to
// 32767 characters): Wine's GetFinalPathNameByHandleW reads the name into a
// buffer of MAX_PATH characters and answers ERROR_MORE_DATA for a longer one.
// From the object's name (NtQueryObject), in the form that call gives.
bool anyLengthFinalPath(HANDLE handle, std::wstring* path) {
    using QueryObject = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
    std::vector<LONGLONG> buffer((sizeof(OBJECT_NAME_INFORMATION) + 32768 * sizeof(wchar_t)) / sizeof(LONGLONG) + 1);
    const ULONG size = static_cast<ULONG>(buffer.size() * sizeof(LONGLONG));
    ULONG length = 0;
    if (!query || query(handle, ObjectNameInformation, buffer.data(), size, &length) < 0) {
        SetLastError(ERROR_MORE_DATA);
        return false;
    }
    const auto* name = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(buffer.data());
    std::wstring text(name->Name.Buffer, name->Name.Length / sizeof(wchar_t));
    if (text.compare(0, 4, L"\\??\\") != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    *path = L"\\\\?\\" + text.substr(4);
    return true;
}

std::string sidText(PSID sid) {
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text))
        return "?";
    const std::string out = text;
    LocalFree(text);
    return out;
}

// A scratch root, with the seams of the security query and the protection
// observer: each folder answers the owner and list its case gives it, by its
// final path, and each protected list set is recorded.
class HeldFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        admin_access_internal::setSecurityQueryForTesting(
            [this](HANDLE object, SE_OBJECT_TYPE, PSECURITY_DESCRIPTOR* descriptor) {
                const std::string at = finalPath(object);
                for (const auto& entry : security_)
                    if (at.size() >= entry.first.size() &&
                        lstrcmpiA(at.substr(at.size() - entry.first.size()).c_str(), entry.first.c_str()) == 0)
                        return descriptorOf(entry.second, descriptor);
                return descriptorOf(kAdministrators, descriptor);
            });
        held_folders_internal::setProtectionObserverForTesting([this](const std::string& path, const std::string& sddl) {
            protected_.push_back(path.substr(root_.path().size() + 1) + " " + sddl);
        });
    }
    void TearDown() override {
        admin_access_internal::setSecurityQueryForTesting(nullptr);
        held_folders_internal::setProtectionObserverForTesting(nullptr);
        held_folders_internal::setFileFactsHookForTesting(nullptr);
        relative_files_internal::setRemovalHookForTesting(nullptr);
        relative_files_internal::setOpenHookForTesting(nullptr);
        relative_files_internal::setRenameHookForTesting(nullptr);
        held_folders_internal::setChainHeldHookForTesting(nullptr);
        held_folders_internal::setBeforeProtectionHookForTesting(nullptr);
        held_folders_internal::setFinalPathHookForTesting(nullptr);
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
    // Made: owned by Administrators, with the protected list; set again on
    // a folder found: the list alone, the folder keeps its owner.
    const std::string sddl = kProtectedFolderSddl;
    const std::string list = kProtectedFolderListSddl;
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
         {"lvl " + list}, true, true},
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
        EXPECT_EQ(HeldFolders::open({root_.path(), {{"lvl", c.rule}}}, c.mode, &chain), c.error);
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
    ASSERT_EQ(HeldFolders::open({root_.path(), {{"a", Rule::UserFolder}, {"b", Rule::UserFolder}}}, Mode::Create, &chain),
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
            EXPECT_EQ(HeldFolders::open({root_.path(), {{"lvl", rule}}}, mode, &chain),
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
    held_folders_internal::setFileFactsHookForTesting([targetFinal](HANDLE handle, BY_HANDLE_FILE_INFORMATION* facts) {
        if (!GetFileInformationByHandle(handle, facts))
            return FALSE;
        if (finalPath(handle) == targetFinal)
            facts->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        return TRUE;
    });
    std::vector<std::string> removed;
    relative_files_internal::setRemovalHookForTesting([&](const relative_files::Entry& entry, bool) {
        removed.push_back(finalPath(entry.handle) == targetFinal ? "link" : "other");
        // Windows removes the link itself through that handle.
        return testutil::removeUnixSymlink(at("lvl")) ? static_cast<DWORD>(ERROR_SUCCESS)
                                                      : static_cast<DWORD>(ERROR_ACCESS_DENIED);
    });
    std::shared_ptr<HeldFolders> chain;
    ASSERT_EQ(HeldFolders::open({root_.path(), {{"lvl", Rule::MachineFolder}}}, Mode::Create, &chain),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(removed, std::vector<std::string>{"link"});
    EXPECT_EQ(protected_, std::vector<std::string>{std::string("lvl ") + kProtectedFolderSddl});
    EXPECT_EQ(testutil::readFileText(at("target\\victim.txt")), "victim");
    EXPECT_EQ(GetFileAttributesA(at("lvl").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_FALSE(testutil::fileExists(at("lvl\\victim.txt")));
}

// A level judged to need its list set again (an earlier version's, which
// let every user add entries) is made a link in place before the list is
// set: on Windows the owner of the empty folder may make it a mount point
// then, and the list (inherited by all below) must not go where it leads.
// Here the seam right before the protection renames the held folder away
// and puts a link to victim at its name. Windows shows the folder, reopened
// as itself, as a reparse point, and opens and removes the link at the name
// as the link: the seams of the facts and of the removal play that, and the
// level is removed as the link and made again. Wine shows no reparse point
// on either, but names the reopened folder by where the link at its name
// leads: a link the system does not show as one, and the chain fails.
TEST_F(HeldFoldersTest, Open_ALevelMadeALinkBeforeItsListIsSetIsNotPassedThrough) {
    makeFolder("victim");
    makeFile("victim\\victim.txt", "victim");
    const FileId victim = idOf(at("victim"));
    for (bool windows : {false, true}) {
        SCOPED_TRACE(windows ? "as Windows shows the link" : "as Wine shows it");
        protected_.clear();
        makeFolder("lvl");
        security_["\\lvl"] = kLoose;
        const FileId original = idOf(at("lvl"));
        std::vector<std::string> steps;
        bool swapped = false;
        held_folders_internal::setBeforeProtectionHookForTesting([&](const std::string& path) {
            steps.push_back("protect " + path.substr(root_.path().size() + 1));
            swapped = moveUnix(at("lvl"), at("lvl.held")) && testutil::makeUnixSymlink(at("victim"), at("lvl"));
        });
        if (windows) {
            held_folders_internal::setFileFactsHookForTesting([&](HANDLE handle, BY_HANDLE_FILE_INFORMATION* facts) {
                if (!GetFileInformationByHandle(handle, facts))
                    return FALSE;
                // The folder made a mount point, and the link at its name
                // (Wine opens its target).
                if (swapped && (idOf(*facts) == original || idOf(*facts) == victim))
                    facts->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
                return TRUE;
            });
            relative_files_internal::setRemovalHookForTesting([&](const relative_files::Entry& entry, bool readOnly) {
                if (!swapped || idOf(entry.handle) != victim)
                    return relative_files_internal::systemRemove(entry, readOnly);
                // Windows removes the link itself through that handle.
                steps.push_back("remove the link");
                return testutil::removeUnixSymlink(at("lvl")) ? static_cast<DWORD>(ERROR_SUCCESS)
                                                              : static_cast<DWORD>(ERROR_ACCESS_DENIED);
            });
        }
        std::shared_ptr<HeldFolders> chain;
        const DWORD error = HeldFolders::open({root_.path(), {{"lvl", Rule::MachineFolder}}}, Mode::Create, &chain);
        EXPECT_TRUE(swapped);
        if (windows) {
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
            EXPECT_EQ(steps, (std::vector<std::string>{"protect lvl", "remove the link"}));
            // Only the folder made in its place gets a list.
            EXPECT_EQ(protected_, std::vector<std::string>{std::string("lvl ") + kProtectedFolderSddl});
            EXPECT_EQ(GetFileAttributesA(at("lvl").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
        } else {
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
            EXPECT_FALSE(chain);
            EXPECT_EQ(steps, std::vector<std::string>{"protect lvl"});
            EXPECT_TRUE(protected_.empty());
        }
        EXPECT_EQ(testutil::snapshotTree(at("victim")), (std::map<std::string, std::string>{{"victim.txt", "victim"}}));
        chain.reset();
        held_folders_internal::setBeforeProtectionHookForTesting(nullptr);
        held_folders_internal::setFileFactsHookForTesting(nullptr);
        relative_files_internal::setRemovalHookForTesting(nullptr);
        if (GetFileAttributesA(at("lvl").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)
            testutil::removeUnixSymlink(at("lvl"));
        testutil::removeTree(at("lvl"));
        testutil::removeTree(at("lvl.held"));
    }
}

// A machine folder is made owned by Administrators, so that the next run
// judges it the administrators' whatever the local policy "Default owner
// for objects created by members of the Administrators group" says: where
// it makes the creator the owner of an object made without one, the folder
// would be the user's. A token that may not assign that owner (a standard
// user's, where the launcher runs unelevated) gets ERROR_INVALID_OWNER from
// the create, and the folder is made with the list alone. Wine takes any
// owner and names its user the owner of every file, so the seam of the
// relative open plays the token's rule, and the security query answers what
// Windows keeps: the owner the create named, or else the creating user.
TEST_F(HeldFoldersTest, Open_AMadeMachineFolderNamesItsOwner) {
    const std::string administrators = "S-1-5-32-544";
    const struct {
        const char* token;
        bool mayAssignAdministrators;
        std::vector<std::string> ownersAsked;  // by each create of the level, "" for none
        const char* told;                      // to the protection observer
        bool administratorsOnly;
    } cases[] = {
        {"an elevated administrator's", true, {administrators}, kProtectedFolderSddl, true},
        {"a standard user's", false, {administrators, ""}, kProtectedFolderListSddl, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        protected_.clear();
        testutil::removeTree(at("lvl"));
        security_["\\lvl"] = std::string("O:") + kUser + "D:";
        std::vector<std::string> ownersAsked;
        relative_files_internal::setOpenHookForTesting(
            [&](const relative_files::OpenRequest& request, ScopedWin32Handle* handle, bool* created) {
                if (request.name != L"lvl" || !request.security)
                    return relative_files_internal::systemOpen(request, handle, created);
                PSID owner = nullptr;
                BOOL defaulted = FALSE;
                const std::string asked = GetSecurityDescriptorOwner(request.security, &owner, &defaulted) && owner
                                              ? sidText(owner)
                                              : std::string();
                ownersAsked.push_back(asked);
                if (!asked.empty() && !c.mayAssignAdministrators)
                    return static_cast<DWORD>(ERROR_INVALID_OWNER);
                const DWORD error = relative_files_internal::systemOpen(request, handle, created);
                char* list = nullptr;
                if (error == ERROR_SUCCESS && *created &&
                    ConvertSecurityDescriptorToStringSecurityDescriptorA(request.security, SDDL_REVISION_1,
                                                                         DACL_SECURITY_INFORMATION, &list, nullptr)) {
                    security_["\\lvl"] = "O:" + (asked.empty() ? std::string(kUser) : asked) + list;
                    LocalFree(list);
                }
                return error;
            });
        std::shared_ptr<HeldFolders> chain;
        ASSERT_EQ(HeldFolders::open({root_.path(), {{"lvl", Rule::MachineFolder}}}, Mode::Create, &chain),
                  static_cast<DWORD>(ERROR_SUCCESS));
        relative_files_internal::setOpenHookForTesting(nullptr);
        EXPECT_EQ(ownersAsked, c.ownersAsked);
        EXPECT_EQ(protected_, std::vector<std::string>{std::string("lvl ") + c.told});
        EXPECT_EQ(chain->administratorsOnly(), c.administratorsOnly);
    }
}

class HeldFolderEntriesTest : public HeldFoldersTest {
protected:
    void SetUp() override {
        HeldFoldersTest::SetUp();
        makeFolder("outside");
        makeFile("outside\\victim.txt", "victim");
        ASSERT_EQ(HeldFolders::open({root_.path(), {{"in", Rule::UserFolder}}}, Mode::Create, &chain_),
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

// Folders nested in a folder that is removed, each made relative to the
// one above (so no path limit stops them), as a user may make them in a
// folder the launchers clear: a removal that went down by recursion
// overflowed the thread's stack on a few thousand levels, a crash of the
// elevated process. As deep as the bound, the tree goes whole, the deepest
// folder's entries as everywhere: a read-only file, and a second name of a
// file outside, which keeps its content. One deeper, the removal answers
// ERROR_FILENAME_EXCED_RANGE and leaves the tree.
TEST_F(HeldFolderEntriesTest, RemoveEntry_FoldersNestedPastTheBoundAreLeft) {
    // Final paths past MAX_PATH characters, as Windows answers them.
    held_folders_internal::setFinalPathHookForTesting(anyLengthFinalPath);
    const struct {
        const char* what;
        size_t depth;  // folders, the removed one counted
        DWORD error;
    } cases[] = {
        {"as deep as the bound", HeldFolders::kMaxRemovalDepth, ERROR_SUCCESS},
        {"one deeper", HeldFolders::kMaxRemovalDepth + 1, ERROR_FILENAME_EXCED_RANGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeFolder("in\\tree");
        std::wstring deepest = L"\\\\?\\" + testutil::fromAnsi(at("in\\tree"));
        {
            ScopedWin32Handle folder(openAny(at("in\\tree")));
            for (size_t level = 1; level < c.depth; ++level) {
                relative_files::OpenRequest request;
                request.folder = folder.get();
                request.name = L"d";
                request.access = FILE_LIST_DIRECTORY | FILE_TRAVERSE;
                request.share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
                request.disposition = FILE_CREATE;
                request.options = FILE_DIRECTORY_FILE;
                ScopedWin32Handle made;
                ASSERT_EQ(relative_files::open(request, &made), static_cast<DWORD>(ERROR_SUCCESS)) << level;
                folder = std::move(made);
                deepest += L"\\d";
            }
        }
        ASSERT_TRUE(testutil::writeFileBytes(deepest + L"\\ro.txt", "x"));
        ASSERT_TRUE(SetFileAttributesW((deepest + L"\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(CreateHardLinkW((deepest + L"\\second").c_str(),
                                    testutil::fromAnsi(at("outside\\victim.txt")).c_str(), nullptr));
        EXPECT_EQ(chain_->removeEntry("tree"), c.error);
        EXPECT_EQ(testutil::fileExists(deepest), c.error != ERROR_SUCCESS);
        EXPECT_EQ(testutil::fileExists(at("in\\tree")), c.error != ERROR_SUCCESS);
        EXPECT_EQ(testutil::readFileText(at("outside\\victim.txt")), "victim");
        // Deeper than a path of MAX_PATH characters reaches: gone only by
        // Unix's rm, and only when there, lest it run on into the next tree.
        if (testutil::fileExists(at("in\\tree"))) {
            ASSERT_TRUE(testutil::runUnixAndWaitFor(
                "Z:\\bin\\rm", "/bin/rm -rf \"" + testutil::unixPathOf(at("in\\tree")) + "\"", at("in\\tree"), false));
        }
    }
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
    // Without replace the name is taken; with it, the link (which Wine
    // follows without showing) cannot be removed as itself.
    for (bool replace : {false, true}) {
        const testutil::ScopedUnixLink link(at("outside\\victim.txt"), at("in\\new.bin"));
        ASSERT_TRUE(link.ready());
        EXPECT_EQ(chain_->createFile("new.bin", GENERIC_WRITE, 0, nullptr, 0, replace, &file),
                  static_cast<DWORD>(replace ? ERROR_CANT_ACCESS_FILE : ERROR_FILE_EXISTS));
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

// Levels and files given by their short (8.3) names, as an administrator
// may write an installed home ("C:\PROGRA~1\..."). Wine keeps short names
// as Windows does (its own, from a hash of the long name), opens entries by
// them and answers the long names in final paths: what is given so is the
// entry that bears the name, held and used under the spelling given. A link
// whose short name is given (a Unix link, which Wine follows without showing
// it on the handle) is refused, also where it leads to another entry of the
// same folder, whose final path has one component there as the entry's own
// would.
class ShortNamesTest : public HeldFoldersTest {
protected:
    void SetUp() override {
        HeldFoldersTest::SetUp();
        makeFolder("Program Files Long");
        makeFolder("Program Files Long\\Runtime Home Folder");
        makeFolder("Sibling Folder Long");
        makeFolder("outside");
        makeFolder("outside\\Runtime Away Folder");
        makeFile("outside\\victim.txt", "victim");
    }
    // The short name of the entry at relative, which the test needs it to have.
    std::string shortOf(const std::string& relative) const {
        const std::string name = testutil::shortNameOf(at(relative));
        EXPECT_FALSE(name.empty()) << relative << " has no short name of its own";
        return name;
    }
};

TEST_F(ShortNamesTest, Open_ALevelByItsShortNameIsTheFolderThatBearsIt) {
    const testutil::ScopedUnixLink beside(at("Sibling Folder Long"), at("A Link Beside Long"));
    const testutil::ScopedUnixLink away(at("outside\\Runtime Away Folder"), at("A Link Away Long"));
    ASSERT_TRUE(beside.ready() && away.ready());
    const std::string programFiles = shortOf("Program Files Long");
    const std::string home = shortOf("Program Files Long\\Runtime Home Folder");
    std::string lowerCase = programFiles;
    CharLowerA(&lowerCase[0]);
    const std::string list = kProtectedFolderListSddl;
    const struct {
        const char* what;
        std::vector<std::string> levels;  // as given
        Rule rule;
        Mode mode;
        DWORD error;
        const char* held;  // the innermost level by its long names
        std::vector<std::string> protectedLists;
    } cases[] = {
        {"a level", {programFiles}, Rule::InstalledHome, Mode::Existing, ERROR_SUCCESS, "Program Files Long", {}},
        {"a level where levels are made", {programFiles}, Rule::UserFolder, Mode::Create, ERROR_SUCCESS,
         "Program Files Long", {}},
        {"a level in lower case", {lowerCase}, Rule::InstalledHome, Mode::Existing, ERROR_SUCCESS,
         "Program Files Long", {}},
        {"two levels", {programFiles, home}, Rule::InstalledHome, Mode::Existing, ERROR_SUCCESS,
         "Program Files Long\\Runtime Home Folder", {}},
        {"a short name below a long one", {"Program Files Long", home}, Rule::InstalledHome, Mode::Existing,
         ERROR_SUCCESS, "Program Files Long\\Runtime Home Folder", {}},
        // Judged, and its list set again, by the folder's own final path.
        {"a machine folder that others may add to", {programFiles}, Rule::MachineFolder, Mode::Create,
         ERROR_SUCCESS, "Program Files Long", {programFiles + " " + list}},
        {"a link's, to a folder beside it", {shortOf("A Link Beside Long")}, Rule::InstalledHome, Mode::Existing,
         ERROR_CANT_ACCESS_FILE, nullptr, {}},
        {"a link's, to a folder beside it, where levels are made", {shortOf("A Link Beside Long")},
         Rule::UserFolder, Mode::Create, ERROR_CANT_ACCESS_FILE, nullptr, {}},
        {"a link's, to a folder elsewhere", {shortOf("A Link Away Long")}, Rule::InstalledHome, Mode::Existing,
         ERROR_CANT_ACCESS_FILE, nullptr, {}},
    };
    security_["\\Program Files Long"] = kLoose;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        protected_.clear();
        FolderChain chain{root_.path(), {}};
        for (const std::string& name : c.levels)
            chain.levels.push_back({name, c.rule});
        std::shared_ptr<HeldFolders> held;
        size_t failed = 0;
        EXPECT_EQ(HeldFolders::open(chain, c.mode, &held, &failed), c.error);
        EXPECT_EQ(protected_, c.protectedLists);
        if (c.error != ERROR_SUCCESS || !held) {
            EXPECT_FALSE(held);
            EXPECT_EQ(failed, 0u);
            EXPECT_TRUE(testutil::snapshotTree(at("Sibling Folder Long")).empty());
            EXPECT_TRUE(testutil::snapshotTree(at("outside\\Runtime Away Folder")).empty());
            continue;
        }
        // The spelling given, and the folder that bears it: a file made
        // there lies in it.
        EXPECT_EQ(held->path(), chain.path());
        EXPECT_EQ(held->pathOf("made.bin"), chain.path() + "\\made.bin");
        ASSERT_EQ(held->writeFile("made.bin", "made", 4, false), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(testutil::readFileText(at(std::string(c.held) + "\\made.bin")), "made");
        EXPECT_EQ(held->removeEntry("made.bin"), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_FALSE(testutil::fileExists(at(std::string(c.held) + "\\made.bin")));
    }
}

// Files by their short names in a chain given by short names: the file that
// bears the name is opened, checked, named by the path handed on and
// removed; a link's short name is refused where the link leads to a file
// beside it, a file with a second name is refused by its short name as by
// its long one, and another file's short name never names the one held.
TEST_F(ShortNamesTest, Files_ByTheirShortNamesAreTheFilesThatBearThem) {
    const std::string folder = "Program Files Long\\Runtime Home Folder\\";
    makeFile(folder + "Library File Long.dll", "library");
    makeFile(folder + "Other File Long.dll", "other");
    const testutil::ScopedUnixLink link(at(folder + "Other File Long.dll"), at(folder + "A File Link Long.dll"));
    ASSERT_TRUE(link.ready());
    ASSERT_TRUE(CreateHardLinkA(at(folder + "Second Named Long.dll").c_str(), at("outside\\victim.txt").c_str(),
                                nullptr));
    std::shared_ptr<HeldFolders> chain;
    ASSERT_EQ(HeldFolders::open({root_.path(),
                                 {{shortOf("Program Files Long"), Rule::AboveInstalledHome},
                                  {shortOf("Program Files Long\\Runtime Home Folder"), Rule::InstalledHome}}},
                                Mode::Existing, &chain),
              static_cast<DWORD>(ERROR_SUCCESS));
    const std::string library = shortOf(folder + "Library File Long.dll");
    std::string lowerCase = library;
    CharLowerA(&lowerCase[0]);
    const struct {
        const char* what;
        std::string name;
        DWORD error;
        const char* content;
    } cases[] = {
        {"the file", library, ERROR_SUCCESS, "library"},
        {"the file in lower case", lowerCase, ERROR_SUCCESS, "library"},
        {"the file by its long name", "Library File Long.dll", ERROR_SUCCESS, "library"},
        {"a link's, to a file beside it", shortOf(folder + "A File Link Long.dll"), ERROR_CANT_ACCESS_FILE, nullptr},
        {"a file with a second name", shortOf(folder + "Second Named Long.dll"), ERROR_TOO_MANY_LINKS, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedWin32Handle held;
        ASSERT_EQ(chain->openFile(c.name, GENERIC_READ, FILE_SHARE_READ, &held), c.error);
        if (c.error != ERROR_SUCCESS) {
            EXPECT_EQ(held.get(), nullptr);
            continue;
        }
        char read[16] = {};
        DWORD got = 0;
        ASSERT_TRUE(ReadFile(held.get(), read, sizeof read - 1, &got, nullptr));
        EXPECT_STREQ(read, c.content);
        EXPECT_EQ(chain->checkEntry(c.name, held.get()), static_cast<DWORD>(ERROR_SUCCESS));
        // The path handed on, short names throughout, names the held file.
        EXPECT_EQ(chain->checkPathNames(c.name, held.get()), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(chain->checkPathNames(shortOf(folder + "Other File Long.dll"), held.get()),
                  static_cast<DWORD>(ERROR_FILE_INVALID));
    }
    // Removed as the entries that bear the names: the link's target stays.
    EXPECT_EQ(chain->removeEntry(shortOf(folder + "A File Link Long.dll")),
              static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
    EXPECT_EQ(testutil::readFileText(at(folder + "Other File Long.dll")), "other");
    EXPECT_EQ(chain->removeEntry(library), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(testutil::fileExists(at(folder + "Library File Long.dll")));
    // The innermost level, by the short name it was given, is the entry
    // there: only what is left in it keeps it.
    EXPECT_EQ(chain->removeInnermost(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    EXPECT_TRUE(testutil::fileExists(at(folder + "Other File Long.dll")));
}

// Windows refuses to rename a folder above an open file; Wine does not, so
// here the held package's folder can be moved away and another put at its
// path, as on Windows a folder not held could: the path then names another
// file, and the check before msiexec says so.
TEST_F(HeldFoldersTest, CheckPathNames_APathThatNamesAnotherFileIsRefused) {
    makeFolder("p");
    makeFolder("p\\q");
    std::shared_ptr<HeldFolders> chain;
    ASSERT_EQ(HeldFolders::open({at("p\\q"), {{"a", Rule::UserFolder}}}, Mode::Create, &chain),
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

// Renames within the held folder, relative to its handle: never over a
// name that is taken, never out of the folder.
TEST_F(HeldFolderEntriesTest, RenameFile_WithinTheFolderOnlyAndNeverOverAName) {
    makeFile("in\\taken.txt", "taken");
    ScopedWin32Handle file;
    ASSERT_EQ(chain_->createFile("new.txt", GENERIC_WRITE, 0, nullptr, 0, false, &file),
              static_cast<DWORD>(ERROR_SUCCESS));
    const struct {
        const char* to;
        DWORD error;
    } cases[] = {
        {"taken.txt", ERROR_FILE_EXISTS},
        {"..\\outside\\moved.txt", ERROR_INVALID_NAME},
        {"..", ERROR_INVALID_NAME},
        {"new.txt:stream", ERROR_INVALID_NAME},
        {"renamed.txt", ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        EXPECT_EQ(chain_->renameFile(file.get(), "new.txt", c.to), c.error);
    }
    file.reset();
    EXPECT_EQ(testutil::readFileText(at("in\\taken.txt")), "taken");
    EXPECT_TRUE(testutil::fileExists(at("in\\renamed.txt")));
    EXPECT_FALSE(testutil::fileExists(at("in\\new.txt")));
    EXPECT_FALSE(testutil::fileExists(at("outside\\moved.txt")));
}

// A hard link's attributes are those of every name of the file: a read-only
// file with a second name is never made writable to remove this name. Wine 8
// has no removal that ignores the attribute, so there the removal is refused
// with the system's error; Windows 10 removes the name alone (played through
// the seam of the removal).
TEST_F(HeldFolderEntriesTest, RemoveEntry_AReadOnlyFileWithASecondNameKeepsItsAttributes) {
    for (bool windowsRemovesIt : {false, true}) {
        SCOPED_TRACE(windowsRemovesIt ? "a system that removes a read-only name" : "Wine 8");
        ASSERT_TRUE(SetFileAttributesA(at("outside\\victim.txt").c_str(), FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(CreateHardLinkA(at("in\\hard").c_str(), at("outside\\victim.txt").c_str(), nullptr));
        std::vector<bool> ignoringReadOnly;
        if (windowsRemovesIt) {
            relative_files_internal::setRemovalHookForTesting([&](const relative_files::Entry& entry, bool ignore) {
                ignoringReadOnly.push_back(ignore);
                if (!ignore)
                    return relative_files_internal::systemRemove(entry, false);
                // FileDispositionInformationEx with the flag: the name goes,
                // the file's attributes stay.
                return testutil::runUnixAndWaitFor("Z:\\bin\\rm", "/bin/rm -f \"" + testutil::unixPathOf(at("in\\hard")) + "\"",
                                                   at("in\\hard"), false)
                           ? static_cast<DWORD>(ERROR_SUCCESS)
                           : static_cast<DWORD>(ERROR_GEN_FAILURE);
            });
        }
        EXPECT_EQ(chain_->removeEntry("hard"), static_cast<DWORD>(windowsRemovesIt ? ERROR_SUCCESS : ERROR_INVALID_FUNCTION));
        relative_files_internal::setRemovalHookForTesting(nullptr);
        if (windowsRemovesIt) {
            EXPECT_EQ(ignoringReadOnly, std::vector<bool>{true});
        }
        EXPECT_EQ(testutil::fileExists(at("in\\hard")), !windowsRemovesIt);
        EXPECT_EQ(GetFileAttributesA(at("outside\\victim.txt").c_str()) & FILE_ATTRIBUTE_READONLY,
                  static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
        EXPECT_EQ(testutil::readFileText(at("outside\\victim.txt")), "victim");
        SetFileAttributesA(at("in\\hard").c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(at("in\\hard").c_str());
        SetFileAttributesA(at("outside\\victim.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// What Windows does with a link that leads nowhere yet, standing at a name
// the code makes: opened as itself under FILE_OPEN_REPARSE_POINT, so a level
// finds a link there (and removes it as the link) and a new file finds the
// name taken. Wine never follows a link at the last name when it makes one,
// so the seam of the relative open plays Windows for that name; a make by
// the path would not reach it, and would make the target on Windows.
TEST_F(HeldFoldersTest, DanglingLink_NothingIsMadeWhereItLeads) {
    makeFolder("outside");
    makeFolder("standin");
    const std::string rootFinal = [&] {
        const ScopedWin32Handle root(openAny(root_.path()));
        return finalPath(root.get());
    }();
    const std::string standinFinal = [&] {
        const ScopedWin32Handle standin(openAny(at("standin")));
        return finalPath(standin.get());
    }();
    for (const char* name : {"lvl", "file.bin"}) {
        SCOPED_TRACE(name);
        const std::wstring wide(name, name + strlen(name));
        bool linkThere = true;
        std::vector<std::string> seen;
        relative_files_internal::setOpenHookForTesting(
            [&](const relative_files::OpenRequest& request, ScopedWin32Handle* handle, bool* created) {
                if (!linkThere || request.name != wide || finalPath(request.folder) != rootFinal)
                    return relative_files_internal::systemOpen(request, handle, created);
                seen.push_back(request.disposition == FILE_CREATE ? "create" : "open");
                if (request.disposition == FILE_CREATE)
                    return static_cast<DWORD>(ERROR_FILE_EXISTS);
                // The link itself: a handle that the facts below show as a
                // reparse point.
                handle->reset(CreateFileA(at("standin").c_str(), FILE_READ_ATTRIBUTES | DELETE | SYNCHRONIZE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
                *created = false;
                return static_cast<DWORD>(ERROR_SUCCESS);
            });
        held_folders_internal::setFileFactsHookForTesting([&](HANDLE handle, BY_HANDLE_FILE_INFORMATION* facts) {
            if (!GetFileInformationByHandle(handle, facts))
                return FALSE;
            if (finalPath(handle) == standinFinal)
                facts->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
            return TRUE;
        });
        relative_files_internal::setRemovalHookForTesting([&](const relative_files::Entry& entry, bool readOnly) {
            if (finalPath(entry.handle) != standinFinal)
                return relative_files_internal::systemRemove(entry, readOnly);
            seen.push_back("remove the link");
            linkThere = false;
            return static_cast<DWORD>(ERROR_SUCCESS);
        });
        if (std::string(name) == "lvl") {
            std::shared_ptr<HeldFolders> chain;
            EXPECT_EQ(HeldFolders::open({root_.path(), {{"lvl", Rule::UserFolder}}}, Mode::Create, &chain),
                      static_cast<DWORD>(ERROR_SUCCESS));
            EXPECT_EQ(seen, (std::vector<std::string>{"open", "open", "remove the link"}));
            EXPECT_EQ(GetFileAttributesA(at("lvl").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
        } else {
            std::shared_ptr<HeldFolders> chain;
            ASSERT_EQ(HeldFolders::open({root_.path(), {}}, Mode::Existing, &chain), static_cast<DWORD>(ERROR_SUCCESS));
            ScopedWin32Handle file;
            EXPECT_EQ(chain->createFile("file.bin", GENERIC_WRITE, 0, nullptr, 0, false, &file),
                      static_cast<DWORD>(ERROR_FILE_EXISTS));
            EXPECT_EQ(seen, std::vector<std::string>{"create"});
            EXPECT_FALSE(testutil::fileExists(at("file.bin")));
        }
        EXPECT_TRUE(testutil::snapshotTree(at("outside")).empty());
        EXPECT_TRUE(testutil::fileExists(at("standin")));
        relative_files_internal::setOpenHookForTesting(nullptr);
        relative_files_internal::setRemovalHookForTesting(nullptr);
        held_folders_internal::setFileFactsHookForTesting(nullptr);
    }
}

// A held folder made a link in place (FolderSwap): every create and open
// lands in the held folder, renames and removals act there (through the
// seams, as Windows acts on the file object), nothing outside is made or
// changed, and the path handed on no longer names the held file, which the
// check before it is handed on finds.
TEST_F(HeldFoldersTest, Swapped_EveryStepLandsInTheHeldFolder) {
    makeFolder("in");
    makeFile("in\\old.bin", "ours");
    makeFolder("victim");
    // Files of the names used (FolderSwap: Wine then answers the handles'
    // facts), so that any step that went there shows.
    for (const char* name : {"old.bin", "new.bin", "renamed.bin"})
        makeFile(std::string("victim\\") + name, std::string("victim's ") + name);
    const auto victimBefore = testutil::snapshotTree(at("victim"));
    testutil::FolderSwap swap(at("in"), at("victim"));
    std::shared_ptr<HeldFolders> chain;
    ASSERT_EQ(HeldFolders::open({root_.path(), {{"in", Rule::UserFolder}}}, Mode::Create, &chain),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(swap.swapped());

    ScopedWin32Handle file;
    ASSERT_EQ(chain->createFile("new.bin", GENERIC_WRITE, 0, nullptr, 0, false, &file),
              static_cast<DWORD>(ERROR_SUCCESS));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), "new", 3, &written, nullptr));
    EXPECT_EQ(chain->renameFile(file.get(), "new.bin", "renamed.bin"), static_cast<DWORD>(ERROR_SUCCESS));
    file.reset();
    ScopedWin32Handle old;
    ASSERT_EQ(chain->openFile("old.bin", GENERIC_READ, FILE_SHARE_READ, &old), static_cast<DWORD>(ERROR_SUCCESS));
    char read[16] = {};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(old.get(), read, sizeof read - 1, &got, nullptr));
    EXPECT_STREQ(read, "ours");
    EXPECT_EQ(chain->checkPathNames("old.bin", old.get()), static_cast<DWORD>(ERROR_FILE_INVALID));
    old.reset();
    EXPECT_EQ(chain->removeEntry("old.bin"), static_cast<DWORD>(ERROR_SUCCESS));

    EXPECT_EQ(swap.steps(), (std::vector<std::string>{"rename new.bin -> renamed.bin", "remove old.bin"}));
    EXPECT_EQ(testutil::snapshotTree(swap.heldPath()),
              (std::map<std::string, std::string>{{"renamed.bin", "new"}}));
    EXPECT_EQ(testutil::snapshotTree(at("victim")), victimBefore);
}

}  // namespace
