// OpenFolderChain: a chain that cannot be opened leaves one line, naming the
// level that failed and the caller's file and line; a chain that opens
// leaves none, and so does a folder that is not there when the caller only
// looks for it. Real folders, a real file in the way and a real Unix link in
// the prefix (which Wine shows as a reparse point, as Windows shows a
// junction); short (8.3) names as Wine keeps them, a line naming a level as
// it was given.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "common/file_links.h"
#include "common/files.h"
#include "common/log_capture.h"
#include "common/short_names.h"
#include "common/test_util.h"
#include "foundation/folder_chains.h"

namespace {

using Rule = HeldFolders::Rule;
using Mode = HeldFolders::Mode;

TEST(OpenFolderChain, Open_OneLineForTheLevelThatFailedUnlessOnlyLookedFor) {
    testutil::ScratchDir root("chains");
    ASSERT_TRUE(CreateDirectoryA(root.file("a").c_str(), nullptr));
    ASSERT_TRUE(testutil::writeFileBytes(root.file("a\\file"), "not a folder"));
    ASSERT_TRUE(CreateDirectoryA(root.file("target").c_str(), nullptr));
    const testutil::ScopedUnixLink link(root.file("target"), root.file("a\\link"));
    ASSERT_TRUE(link.ready());
    ASSERT_TRUE(CreateDirectoryA(root.file("a\\Folder With A Long Name").c_str(), nullptr));
    const testutil::ScopedUnixLink besideLink(root.file("a\\Folder With A Long Name"),
                                              root.file("a\\Link With A Long Name"));
    ASSERT_TRUE(besideLink.ready());
    const std::string shortFolder = testutil::shortNameOf(root.file("a\\Folder With A Long Name"));
    const std::string shortLink = testutil::shortNameOf(root.file("a\\Link With A Long Name"));
    ASSERT_FALSE(shortFolder.empty() || shortLink.empty());
    const std::string shortLinkLevel = "a\\" + shortLink;
    const auto chain = [](const std::string& base, std::initializer_list<const char*> names) {
        FolderChain made{base, {}};
        for (const char* name : names)
            made.levels.push_back({name, Rule::UserFolder});
        return made;
    };
    const struct {
        const char* name;
        FolderChain chain;
        Mode mode;
        MissingFolder missing;
        DWORD error;
        const char* loggedLevel;  // the path in the one line, under root; null for no line
    } cases[] = {
        {"made", chain(root.path(), {"a", "made"}), Mode::Create, MissingFolder::Logged, ERROR_SUCCESS, nullptr},
        {"found, only looked for", chain(root.path(), {"a", "made"}), Mode::Existing, MissingFolder::Quiet,
         ERROR_SUCCESS, nullptr},
        {"a file where a level goes", chain(root.path(), {"a", "file", "below"}), Mode::Create,
         MissingFolder::Logged, ERROR_PATH_NOT_FOUND, "a\\file"},
        {"a missing level", chain(root.path(), {"a", "missing", "below"}), Mode::Existing, MissingFolder::Logged,
         ERROR_PATH_NOT_FOUND, "a\\missing"},
        {"a missing level, only looked for", chain(root.path(), {"a", "missing", "below"}), Mode::Existing,
         MissingFolder::Quiet, ERROR_PATH_NOT_FOUND, nullptr},
        {"a missing root, only looked for", chain(root.file("none"), {"a"}), Mode::Existing, MissingFolder::Quiet,
         ERROR_FILE_NOT_FOUND, nullptr},
        {"a link, only looked for", chain(root.path(), {"a", "link"}), Mode::Existing, MissingFolder::Quiet,
         ERROR_CANT_ACCESS_FILE, "a\\link"},
        {"a level by its short name", chain(root.path(), {"a", shortFolder.c_str()}), Mode::Existing,
         MissingFolder::Logged, ERROR_SUCCESS, nullptr},
        // Named as given, though the link leads to a folder beside it.
        {"a link by its short name", chain(root.path(), {"a", shortLink.c_str()}), Mode::Existing,
         MissingFolder::Logged, ERROR_CANT_ACCESS_FILE, shortLinkLevel.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::LogCapture log;
        const uint32_t callLine = __LINE__ + 1;
        const OpenedFolderChain opened = OpenFolderChain(c.chain, c.mode, "tests::opener", c.missing);
        EXPECT_EQ(opened.error, c.error);
        EXPECT_EQ(opened.held != nullptr, c.error == ERROR_SUCCESS);
        if (opened.held) {
            EXPECT_EQ(opened.held->path(), c.chain.path());
        }
        EXPECT_EQ(log.count("Opening the folder"), c.loggedLevel ? 1u : 0u) << log.text();
        if (c.loggedLevel) {
            EXPECT_TRUE(log.contains("folder_chains_test.cpp:" + std::to_string(callLine) +
                                     " (tests::opener)]\r\n\tERROR: Opening the folder " + root.file(c.loggedLevel) +
                                     " failed with system error " + std::to_string(c.error) + " ("))
                << log.text();
        }
    }
}

// A root that was never given (the system did not answer the temporary
// folder, a registry value named an empty home) is a folder not there,
// whatever kind of root the chain expects, and the line names the empty
// path it is: nothing is opened by an empty name.
TEST(OpenFolderChain, Open_AnEmptyRootIsAFolderNotThere) {
    const struct {
        const char* name;
        FolderChain chain;
    } cases[] = {
        {"a folder", {"", {}}},
        {"a local volume's root", DeployLibraryFolderChain("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::LogCapture log;
        const OpenedFolderChain opened = OpenFolderChain(c.chain, Mode::Existing, "tests::opener");
        EXPECT_EQ(opened.error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
        EXPECT_EQ(opened.held, nullptr);
        EXPECT_EQ(log.count("Opening the folder"), 1u) << log.text();
        EXPECT_TRUE(log.contains("ERROR: Opening the folder  failed with system error 3 (")) << log.text();
    }
}

}  // namespace
