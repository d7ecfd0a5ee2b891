/*
 * Tests the post-install security prompts: the pane sequence, the setup-complete record, the
 * browser action and the registry flags it clears. Panes come from a factory hook that builds
 * ScriptedPane objects. Each pane pops answers from the shared g_script queues and snapshots the
 * flow's live choice and record into g_script.shown. Browser actions, bitness and connection state
 * are likewise replaced by hooks. The deployment library is a pair of DLLs copied from
 * deploy-doubles into a scratch home's bin. They log each request to the file named by
 * TDS_STAGER_LOG and answer with TDS_STAGER_ANSWER. Every hook is process-wide, so the fixture
 * installs it in SetUp and removes it in TearDown.
 */
#include "launcher/security_prompts.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/installed_home_security.h"
#include "common/log_capture.h"
#include "common/program_folder.h"
#include "common/scoped_environment.h"
#include "common/test_util.h"
#include "foundation/net_utils_internal.h"
#include "foundation/registry_view_internal.h"
#include "launcher/security_prompts_internal.h"

namespace {

using namespace security_prompts_internal;

const char kVendor[] = "SOFTWARE\\TolvaSoft";
// The address the verify action is expected to hand to the default browser.
const std::string kVerify = "http://www.tolva.example/verify9/?src=install";

// --- scripted panes ----------------------------------------------------------

// One scripted answer: the result, and what the "user" did to the flow's
// data before pressing the button.
struct Answer {
    INT_PTR result;
    std::function<void(RestoreSecurityChoice&, SetupCompleteData&)> act;
};

// What every pane saw when it was shown, in order.
struct Shown {
    char pane;  // 'P' plug-in, 'R' restore, 'C' complete
    RestoreSecurityChoice choice;
    SetupCompleteData record;
};

// Holds each test's script. choice and record point into the flow's own data and are set only by
// the pane factory, so no pane may be shown before the factory has run.
struct Script {
    std::deque<Answer> plugin, restore, complete;
    std::vector<Shown> shown;
    RestoreSecurityChoice* choice = nullptr;
    SetupCompleteData* record = nullptr;
    bool throwUnknown = false;

    // Joins the pane letters in the order shown, e.g. plugin, restore, back to plugin, restore,
    // complete gives "PRPRC".
    std::string order() const {
        std::string text;
        for (const Shown& s : shown)
            text += s.pane;
        return text;
    }
};
// A global because the factory hook is a plain function pointer and cannot carry state. SetUp
// replaces it with a fresh Script.
Script g_script;

class ScriptedPane : public IDialog {
public:
    // Keeps a reference to its queue, so a pane shown twice consumes the next answer rather than
    // restarting.
    ScriptedPane(char name, std::deque<Answer>& answers) : name_(name), answers_(answers) {}
    INT_PTR ShowModal() override {
        // The snapshot is taken before the answer's act runs. shown therefore records what the
        // pane displayed, not what the user changed.
        g_script.shown.push_back({name_, *g_script.choice, *g_script.record});
        // A pane with no answers left is a flow that shows more than the
        // script expects: end it the way a broken dialog would.
        if (answers_.empty())
            return -1;
        // The answer is copied before it is popped so that its act stays valid while it runs.
        Answer answer = answers_.front();
        answers_.pop_front();
        if (answer.act)
            answer.act(*g_script.choice, *g_script.record);
        return answer.result;
    }

private:
    char name_;
    std::deque<Answer>& answers_;
};

// The flow passes its own choice and record, and their addresses are kept for the panes. Throwing
// a plain int exercises the flow's catch-all path.
PostInstallPanes scriptedPanes(RestoreSecurityChoice& choice, SetupCompleteData& record) {
    if (g_script.throwUnknown)
        throw 42;
    g_script.choice = &choice;
    g_script.record = &record;
    PostInstallPanes panes;
    panes.plugin = std::make_unique<ScriptedPane>('P', g_script.plugin);
    panes.restore = std::make_unique<ScriptedPane>('R', g_script.restore);
    panes.complete = std::make_unique<ScriptedPane>('C', g_script.complete);
    return panes;
}

// --- recorded browser actions ------------------------------------------------

std::vector<std::string> g_browser;
void recordRestart() { g_browser.push_back("restart"); }
void recordChrome() { g_browser.push_back("chrome"); }
void recordFirefox() { g_browser.push_back("firefox"); }
void recordIe() { g_browser.push_back("ie"); }
// Reports every open as succeeded.
bool recordDefault(const std::string& address) {
    g_browser.push_back("default " + address);
    return true;
}

// The connection-state hook reports connected, with no flags. offline below reports the opposite.
BOOL connected(DWORD* flags) {
    *flags = 0;
    return TRUE;
}
BOOL offline(DWORD* flags) {
    *flags = 0;
    return FALSE;
}

bool vendorValueExists(const char* name) { return testutil::registryValueExists(HKEY_LOCAL_MACHINE, kVendor, name); }

// The vendor value in one registry view.
bool vendorValueInView(const char* name, REGSAM view) {
    // Checks one explicit WOW64 view, whereas vendorValueExists uses the default view.
    return testutil::registryValueExists(HKEY_LOCAL_MACHINE, kVendor, name, view);
}

// Writes "1" with 2 bytes so that the terminator is stored.
void setVendorValue(const char* name) {
    testutil::setRawValue(HKEY_LOCAL_MACHINE, kVendor, name, REG_SZ, "1", 2);
}

// The flow with everything around it under the test's control: scripted
// panes and browsers, the system's bitness and connection, the vendor key
// cleared (and put back afterwards), and a runtime home whose "bin" holds
// the stand-in deployment library.
class SecurityPromptsTest : public ::testing::Test {
protected:
    // Forces 32-bit and connected as the baseline, so RecordTest and ActionTest change only what
    // each case needs. Both views of the vendor key are cleared so that no flag left by the
    // machine or by an earlier test is read.
    void SetUp() override {
        g_script = Script();
        g_browser.clear();
        setPaneFactoryForTesting(&scriptedPanes);
        setBrowserActionsForTesting({&recordRestart, &recordChrome, &recordFirefox, &recordIe, &recordDefault});
        net_internal::setConnectedStateForTesting(&connected);
        registry_view_internal::setRunning32BitForTesting(1);
        vendor_.clear();
        vendor32_.clear();
        CreateDirectoryA(home_.file("bin").c_str(), nullptr);
    }
    // Undoes each hook SetUp installed, plus the probe address RecordTest may set.
    void TearDown() override {
        setPaneFactoryForTesting(nullptr);
        setBrowserActionsForTesting({});
        net_internal::setConnectedStateForTesting(nullptr);
        net_internal::setProbeUrlForTesting("");
        registry_view_internal::setRunning32BitForTesting(-1);
        // The files go first because RemoveDirectoryA fails on a non-empty directory.
        for (const char* name : {"stager.dll", "msvcr100.dll"})
            DeleteFileA(home_.file("bin\\" + std::string(name)).c_str());
        RemoveDirectoryA(home_.file("bin").c_str());
    }

    // Copies both DLLs from deploy-doubles beside the test executable into home\bin, overwriting
    // any copy already there. Tests that skip this exercise the library-missing path.
    void installDeployLibrary() {
        for (const char* name : {"stager.dll", "msvcr100.dll"}) {
            const std::string source = testutil::besideExe(std::string("deploy-doubles\\") + name);
            ASSERT_TRUE(CopyFileA(source.c_str(), home_.file("bin\\" + std::string(name)).c_str(), FALSE))
                << source;
        }
    }
    std::string stagerLog() const { return logDir_.file("stager.log"); }
    // The question words (request bytes 24 to 40) of every library call.
    std::vector<std::string> stagerQuestions() const {
        std::vector<std::string> questions;
        if (!testutil::fileExists(stagerLog()))
            return questions;
        const std::string text = testutil::readFileText(stagerLog());
        size_t start = 0;
        // Only lines ending in CRLF are read.
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            const std::string line = text.substr(start, end - start);
            // "request=w0,...,w10 result=..."
            std::string words = line.substr(8, line.find(' ') - 8);
            size_t comma = 0;
            // Skipping six commas leaves words w6..w10. For example,
            // "request=a,b,c,d,e,f,0,0,1,0,30 result=0" yields "0,0,1,0,30", which is kClear.
            for (int i = 0; i < 6; ++i)
                comma = words.find(',', comma) + 1;
            questions.push_back(words.substr(comma));
        }
        return questions;
    }

    testutil::ScopedRegBackup vendor_{HKEY_LOCAL_MACHINE, kVendor};
    testutil::ScopedRegBackup vendor32_{HKEY_LOCAL_MACHINE, kVendor, KEY_WOW64_32KEY};
    testutil::ScratchDir home_{"home"};
    // The runtime's home as Windows shows one under Program Files.
    testutil::InstalledHomeSecurity security_{home_.path()};
    // Must be declared before stagerLogVar_, because members are built in declaration order and
    // stagerLog() reads logDir_.
    testutil::ScratchDir logDir_{"stager"};
    testutil::ScopedEnvironment stagerLogVar_{"TDS_STAGER_LOG", stagerLog()};
    // The default answer "1" makes the library report the plug-in enabled and earlier decisions
    // present. Tests change it through set().
    testutil::ScopedEnvironment stagerAnswer_{"TDS_STAGER_ANSWER", "1"};
    testutil::LogCapture log_;
};

// The words expected from the library call for each request, compared against stagerQuestions().
const char kAskPlugin[] = "1,0,0,0,0";
const char kAskDecisions[] = "0,1,0,0,30";
const char kClear[] = "0,0,1,0,30";
const char kReset[] = "0,0,0,1,0";

Answer next() { return {kPaneNext, nullptr}; }
Answer back() { return {kPaneBack, nullptr}; }
Answer cancel() { return {kPaneCancel, nullptr}; }
// Unticks the restore box before returning, as if the user cleared it and then pressed the button.
Answer uncheckAnd(INT_PTR result) {
    return {result, [](RestoreSecurityChoice& c, SetupCompleteData&) { c.restoreChecked = false; }};
}

// --- the pane sequence -------------------------------------------------------

struct SequenceCase {
    const char* name;
    bool pluginDisabled;
    bool previousDecisions;
    std::vector<Answer> plugin, restore, complete;
    const char* order;           // panes in the order shown
    const char* restoreAction;   // the library's last call, "" for none
};

class PaneSequenceTest : public SecurityPromptsTest, public ::testing::WithParamInterface<SequenceCase> {};

// RunPostInstallPanes only acts on the library, so at most one call is expected, and it appears
// only when the restore pane was part of the sequence. The restore pane offers Back only after the
// plug-in pane. The completion pane offers Back after either of the other panes.
TEST_P(PaneSequenceTest, RunPostInstallPanes_ShowsAndActs) {
    const SequenceCase& c = GetParam();
    installDeployLibrary();
    g_script.plugin.assign(c.plugin.begin(), c.plugin.end());
    g_script.restore.assign(c.restore.begin(), c.restore.end());
    g_script.complete.assign(c.complete.begin(), c.complete.end());

    RunPostInstallPanes(home_.path(), {c.pluginDisabled, c.previousDecisions}, false, false, "", 0);

    EXPECT_EQ(g_script.order(), c.order);
    const std::vector<std::string> calls = stagerQuestions();
    if (*c.restoreAction) {
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], c.restoreAction);
    } else {
        EXPECT_TRUE(calls.empty());
    }
    // Back is offered exactly where another pane precedes.
    for (const Shown& s : g_script.shown) {
        if (s.pane == 'R') {
            EXPECT_EQ(s.choice.restoreShowBack, c.pluginDisabled);
        }
        if (s.pane == 'C') {
            EXPECT_EQ(s.record.showBack, c.pluginDisabled || c.previousDecisions);
        }
    }
}

// Trace for "UncheckedThenBackKeepsChoice": P next, R unchecked then Back, P next, R shown
// unticked then next, C cancel. That gives "PRPRC" and a reset. Back or Cancel on the first pane
// ends the flow but still acts on the box. A result of -1 or 0 ends it without acting. An unknown
// result such as 7 shows the same pane again.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaneSequenceTest,
    ::testing::Values(
        SequenceCase{"Neither", false, false, {}, {}, {cancel()}, "C", ""},
        SequenceCase{"OnlyDecisions", false, true, {}, {next()}, {cancel()}, "RC", kClear},
        SequenceCase{"OnlyPlugin", true, false, {next()}, {}, {cancel()}, "PC", ""},
        SequenceCase{"BothWithBackFromComplete", true, true, {next()}, {next(), next()}, {back(), cancel()},
                     "PRCRC", kClear},
        SequenceCase{"UncheckedThenBackKeepsChoice", true, true, {next(), next()}, {uncheckAnd(kPaneBack), next()},
                     {cancel()}, "PRPRC", kReset},
        SequenceCase{"BackFromFirstPaneEnds", false, true, {}, {back()}, {}, "R", kClear},
        SequenceCase{"CancelOnFirstPaneEnds", true, true, {cancel()}, {}, {}, "P", kClear},
        SequenceCase{"UnknownResultShowsAgain", false, false, {}, {}, {{7, nullptr}, cancel()}, "CC", ""},
        // A sequence cut short by a pane that cannot be shown is no answer
        // of the user's: the earlier decisions stay as they are.
        SequenceCase{"PaneThatCannotShowEnds", false, true, {}, {{-1, nullptr}}, {cancel()}, "R", ""},
        SequenceCase{"PluginPaneThatCannotShowSkipsRestore", true, true, {{-1, nullptr}}, {next()}, {cancel()}, "P",
                     ""},
        SequenceCase{"RestorePaneWithNoOwnerSkipsRestore", false, true, {}, {{0, nullptr}}, {cancel()}, "R", ""},
        SequenceCase{"CompletionThatCannotShowSkipsRestore", false, true, {}, {next()}, {{-1, nullptr}}, "RC", ""},
        SequenceCase{"PaneWithNoOwnerEnds", false, false, {}, {}, {{0, nullptr}}, "C", ""}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

// The first restore showing has the box ticked. The user unticks it and goes on. Back from
// completion shows the pane again still unticked (shown[2]), so the single call is a reset, not a
// clear.
TEST_F(SecurityPromptsTest, RunPostInstallPanes_BackFromCompleteShowsRestoreAsLeft) {
    installDeployLibrary();
    g_script.restore = {uncheckAnd(kPaneNext), next()};
    g_script.complete = {back(), cancel()};
    RunPostInstallPanes(home_.path(), {false, true}, false, false, "", 0);
    ASSERT_EQ(g_script.order(), "RCRC");
    EXPECT_TRUE(g_script.shown[0].choice.restoreChecked);
    EXPECT_FALSE(g_script.shown[2].choice.restoreChecked);
    EXPECT_EQ(stagerQuestions(), std::vector<std::string>{kReset});
    EXPECT_TRUE(log_.contains("Checkbox for restoreSecurityPrompts is NOT selected. Calling deploy to "
                              "doResetUserPreviousDecisions..."));
}

// Even with the third argument true, a flow that shows the plug-in pane turns off the verify text
// and opens no browser.
TEST_F(SecurityPromptsTest, RunPostInstallPanes_PluginDisabledNeverOpensVerifyPage) {
    g_script.plugin = {next()};
    g_script.complete = {cancel()};
    RunPostInstallPanes(home_.path(), {true, false}, true, false, "", 0);
    ASSERT_EQ(g_script.order(), "PC");
    EXPECT_FALSE(g_script.shown[1].record.showVerifyText);
    EXPECT_TRUE(g_browser.empty());
}

// Each line is matched verbatim, including the double space in the restore pane's line.
TEST_F(SecurityPromptsTest, RunPostInstallPanes_LogsPanesAndSequence) {
    g_script.plugin = {next()};
    g_script.restore = {next()};
    g_script.complete = {cancel()};
    installDeployLibrary();
    RunPostInstallPanes(home_.path(), {true, true}, false, false, "", 0);
    const std::string text = log_.text();
    for (const char* line :
         {"Adding TolvaPlugin pane. It will be shown.", "Adding  RestoreSecurity pane. It will be shown.",
          "The installer will display the Setup Complete dialog", "ShowDialogs: pane index is 2",
          "Cancel is pushed, exit ShowDialogs", "The Setup Complete dialog is closed",
          "Checkbox for restoreSecurityPrompts is selected. Calling deploy to doClearUserPreviousDecisions..."})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// --- the deployment library's answers ----------------------------------------

TEST_F(SecurityPromptsTest, Finish_PluginOffShowsPluginPaneOnly) {
    installDeployLibrary();
    stagerAnswer_.set("0");  // plug-in status 0: off; no earlier decisions
    g_script.plugin = {next()};
    g_script.complete = {cancel()};
    FinishUIInstallationWithSecurityPrompts(home_.path(), false, false, "", 0);
    EXPECT_EQ(g_script.order(), "PC");
    EXPECT_EQ(stagerQuestions(), (std::vector<std::string>{kAskPlugin, kAskDecisions}));
}

// With the default answer, both questions are followed by kClear, because the restore box was left
// ticked.
TEST_F(SecurityPromptsTest, Finish_EarlierDecisionsShowRestorePaneAndClear) {
    installDeployLibrary();
    g_script.restore = {next()};
    g_script.complete = {cancel()};
    FinishUIInstallationWithSecurityPrompts(home_.path(), false, false, "", 0);
    EXPECT_EQ(g_script.order(), "RC");
    EXPECT_EQ(stagerQuestions(), (std::vector<std::string>{kAskPlugin, kAskDecisions, kClear}));
}

// With no library in bin, loading fails. Only completion is shown, and it has no Back because
// nothing precedes it.
TEST_F(SecurityPromptsTest, Finish_LibraryMissingShowsOnlyCompletion) {
    g_script.complete = {cancel()};
    FinishUIInstallationWithSecurityPrompts(home_.path(), false, false, "", 0);
    EXPECT_EQ(g_script.order(), "C");
    EXPECT_FALSE(g_script.shown[0].record.showBack);
    EXPECT_TRUE(log_.contains("DeployLibLoaderError in DeployLibLoader constructor Failed to load Deploy library"));
}

// An empty home is logged twice: once for the lookup and once for the loader refusing to start.
TEST_F(SecurityPromptsTest, Finish_NoHomeRegisteredShowsOnlyCompletion) {
    g_script.complete = {cancel()};
    FinishUIInstallationWithSecurityPrompts("", false, false, "", 0);
    EXPECT_EQ(g_script.order(), "C");
    EXPECT_TRUE(log_.contains("Cannot determine TolvaHome"));
    EXPECT_TRUE(log_.contains("DeployLibLoaderError in DeployLibLoader constructor tolvaHome is empty"));
}

// The factory throws an int. The flow must catch it and log it instead of letting it escape.
TEST_F(SecurityPromptsTest, Finish_UnexpectedErrorDoesNotEscape) {
    g_script.throwUnknown = true;
    EXPECT_NO_THROW(FinishUIInstallationWithSecurityPrompts(home_.path(), false, false, "", 0));
    EXPECT_TRUE(log_.contains("Unknown exception caught"));
}

// --- the setup-complete record -----------------------------------------------

struct RecordCase {
    const char* name;
    bool firefoxValue, ieValue, running32, online, showVerifyPage;
    int sponsors;
    bool restartBrowser, showVerifyText, hasSponsor;
    const char* sponsorCode;
};

class RecordTest : public SecurityPromptsTest, public ::testing::WithParamInterface<RecordCase> {};

// restartNow and sponsorCode start with the opposite or stale values, so the checks prove
// InitSetupCompleteData sets them rather than leaving them as they were.
TEST_P(RecordTest, InitSetupCompleteData_Fills) {
    const RecordCase& c = GetParam();
    if (c.firefoxValue)
        setVendorValue("FIREFOXRESTART");
    if (c.ieValue)
        setVendorValue("IERESTART");
    registry_view_internal::setRunning32BitForTesting(c.running32 ? 1 : 0);
    if (!c.online) {
        net_internal::setConnectedStateForTesting(&offline);
        net_internal::setProbeUrlForTesting("http://127.0.0.1:9/");
    }
    SetupCompleteData record;
    record.restartNow = false;
    record.sponsorCode = "stale";
    InitSetupCompleteData(record, true, c.showVerifyPage, true, c.sponsors);

    EXPECT_EQ(record.firefoxRestart, c.firefoxValue);
    EXPECT_EQ(record.ieRestart, c.ieValue);
    EXPECT_TRUE(record.showBack);
    EXPECT_TRUE(record.showSecurityLevelText);
    EXPECT_EQ(record.restartBrowser, c.restartBrowser);
    EXPECT_TRUE(record.restartNow);
    EXPECT_EQ(record.showVerifyText, c.showVerifyText);
    EXPECT_EQ(record.hasSponsor, c.hasSponsor);
    EXPECT_EQ(record.sponsorCode, c.sponsorCode);
}

// Verify text needs a 32-bit process, a connection, the request and no pending browser restart, as
// IeRestartDropsVerify shows. Either registry flag makes restartBrowser true. A positive sponsor
// count becomes "SP" plus the number, e.g. 13 gives "SP13". A negative count gives no sponsor.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordTest,
    ::testing::Values(RecordCase{"Plain32BitOnline", false, false, true, true, true, 0, false, true, false, ""},
                      RecordCase{"NotAsked", false, false, true, true, false, 0, false, false, false, ""},
                      RecordCase{"SixtyFourBit", false, false, false, true, true, 0, false, false, false, ""},
                      RecordCase{"Offline", false, false, true, false, true, 0, false, false, false, ""},
                      RecordCase{"IeRestartDropsVerify", false, true, true, true, true, 0, true, false, false, ""},
                      RecordCase{"FirefoxRestart", true, false, true, true, false, 0, true, false, false, ""},
                      RecordCase{"Sponsor", false, false, true, true, false, 13, false, false, true, "SP13"},
                      RecordCase{"NegativeSponsorIgnored", false, false, true, true, false, -4, false, false,
                                 false, ""}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// --- the browser action ------------------------------------------------------

struct ActionCase {
    const char* name;
    bool restartBrowser, restartNow, ieRestart, firefoxRestart, showVerifyText;
    const char* method;
    std::vector<std::string> actions;
    bool ieValueLeft, firefoxValueLeft;
};

class ActionTest : public SecurityPromptsTest, public ::testing::WithParamInterface<ActionCase> {};

// Both flags are always present in the registry. What gets deleted therefore depends only on the
// record's ieRestart and firefoxRestart.
TEST_P(ActionTest, ProcessSetupCompleteData_Acts) {
    const ActionCase& c = GetParam();
    setVendorValue("IERESTART");
    setVendorValue("FIREFOXRESTART");
    SetupCompleteData record;
    record.restartBrowser = c.restartBrowser;
    record.restartNow = c.restartNow;
    record.ieRestart = c.ieRestart;
    record.firefoxRestart = c.firefoxRestart;
    record.showVerifyText = c.showVerifyText;
    ProcessSetupCompleteData(record, c.method);
    EXPECT_EQ(g_browser, c.actions);
    EXPECT_EQ(vendorValueExists("IERESTART"), c.ieValueLeft);
    EXPECT_EQ(vendorValueExists("FIREFOXRESTART"), c.firefoxValueLeft);
}

// Declining a pending restart deletes only the flags the record marks. Accepting it restarts and
// keeps both flags. Without a restart, the verify page opens by method, ignoring case: "tchrome"
// goes to Chrome, "TXPI" to Firefox, "TCAB" to IE. Any other or empty method opens kVerify in the
// default browser.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActionTest,
    ::testing::Values(
        ActionCase{"RestartWanted", true, true, true, true, false, "", {"restart"}, true, true},
        ActionCase{"RestartDeclinedDeletesIe", true, false, true, false, false, "", {}, false, true},
        ActionCase{"RestartDeclinedDeletesBoth", true, false, true, true, false, "", {}, false, false},
        ActionCase{"NoRestartPendingKeepsValues", false, true, false, false, false, "", {}, true, true},
        ActionCase{"VerifyInChrome", false, true, false, false, true, "tchrome", {"chrome"}, true, true},
        ActionCase{"VerifyInFirefox", false, true, false, false, true, "TXPI", {"firefox"}, true, true},
        ActionCase{"VerifyInIeAnyCase", false, true, false, false, true, "TCAB", {"ie"}, true, true},
        ActionCase{"VerifyInDefault", false, true, false, false, true, "tjnlp", {"default " + kVerify}, true, true},
        ActionCase{"VerifyWithoutMethod", false, true, false, false, true, "", {"default " + kVerify}, true,
                   true}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

// A package that writes to the 32-bit view leaves the flags there, and they
// are read from there when the 64-bit vendor key is missing. Deleted in the
// 64-bit view only, they would come back at every later install: the restart
// offered again, ticked, and the user's browser closed again.
TEST_F(SecurityPromptsTest, RestartDeclined_FlagsFoundInThe32BitViewAreDeletedThere) {
    for (const char* name : {"IERESTART", "FIREFOXRESTART"})
        testutil::setRawValue(HKEY_LOCAL_MACHINE, kVendor, name, REG_SZ, "1", 2, KEY_WOW64_32KEY);
    SetupCompleteData record;
    // The flags exist only in the 32-bit view, and the record still finds them.
    InitSetupCompleteData(record, false, false, false, 0);
    ASSERT_TRUE(record.restartBrowser);
    ASSERT_TRUE(record.ieRestart && record.firefoxRestart);
    record.restartNow = false;  // the user clears the restart box
    ProcessSetupCompleteData(record, "");
    EXPECT_TRUE(g_browser.empty());
    for (const char* name : {"IERESTART", "FIREFOXRESTART"})
        EXPECT_FALSE(vendorValueInView(name, KEY_WOW64_32KEY)) << name;

    SetupCompleteData next;
    // A second read shows the declined restart left nothing behind to offer.
    InitSetupCompleteData(next, false, false, false, 0);
    EXPECT_FALSE(next.restartBrowser) << "the next install offers the restart again";
}

// --- the TEST_FINAL_DIALOG entry ---------------------------------------------

TEST_F(SecurityPromptsTest, ShowFinalDialogForTest_ShowsCompletionWithBack) {
    // Cancelling the completion pane still runs the browser action, so the verify page opens in
    // the default browser.
    g_script.complete = {cancel()};
    ShowFinalDialogForTest(true, true);
    ASSERT_EQ(g_script.order(), "C");
    const SetupCompleteData& shown = g_script.shown[0].record;
    EXPECT_TRUE(shown.showBack);
    EXPECT_TRUE(shown.showVerifyText);
    EXPECT_TRUE(shown.showSecurityLevelText);
    EXPECT_FALSE(shown.hasSponsor);
    EXPECT_EQ(g_browser, std::vector<std::string>{"default " + kVerify});
}

}  // namespace
