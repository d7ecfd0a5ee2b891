// Loading, export and restore as a launcher does them, each case in a fresh
// child process (the global configuration only grows). The runtime settings
// file is the real machine-wide one: each case starts without it and the
// file found before the test is put back at the end.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <map>
#include <vector>

#include "common/child_process.h"
#include "common/files.h"
#include "common/program_folder.h"
#include "common/test_util.h"
#include "common/text_conversion.h"
#include "foundation/tstrings.h"

namespace {

std::string runtimeFilePath() {
    char folder[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder);
    return std::string(folder) + "\\Quorvane\\Tolva\\tolva.settings.cfg";
}

struct ProbeResult {
    std::map<std::string, std::string> values;
    std::vector<std::string> boxes;
    std::string has(const std::string& name) const {
        auto it = values.find(name);
        return it == values.end() ? "(unset)" : it->second;
    }
};

class ConfigLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = runtimeFilePath();
        hadFile_ = testutil::fileExists(path_);
        if (hadFile_)
            saved_ = testutil::readFileText(path_);
        DeleteFileA(path_.c_str());
    }
    void TearDown() override {
        DeleteFileA(path_.c_str());
        if (hadFile_)
            testutil::writeFileBytes(path_, saved_);
    }

    void seedRuntimeFile(const std::string& text) {
        const std::string folder = path_.substr(0, path_.rfind('\\'));
        CreateDirectoryA(folder.substr(0, folder.rfind('\\')).c_str(), nullptr);
        CreateDirectoryA(folder.c_str(), nullptr);
        testutil::writeFileBytes(path_, text);
    }

    ProbeResult probe(const std::string& args, const std::string& action = "",
                      std::map<std::string, std::string> env = {}) {
        return probe(testutil::fromAnsi(args), action, std::move(env));
    }
    // The arguments in UTF-16, as CreateProcessW passes them: characters
    // outside the ANSI code page reach the probe as they are.
    ProbeResult probe(const std::wstring& args, const std::string& action = "",
                      std::map<std::string, std::string> env = {}) {
        env["TMP"] = dir_.path();
        env["TEMP"] = dir_.path();
        if (!action.empty())
            env["CONFIG_PROBE_ACTION"] = action;
        std::string out;
        const auto r = testutil::runProcessCapture(
            testutil::quote(testutil::fromAnsi(testutil::besideExe("config_probe.exe"))) + L" " + args, out, 60000,
            env);
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.exitCode, 0u);
        ProbeResult result;
        std::vector<std::string> lines;
        tstrings::split(lines, tstrings::replace(out, "\r\n", "\n"), "\n");
        for (const std::string& line : lines) {
            const auto eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string name = line.substr(0, eq);
            const std::string value = line.substr(eq + 1);
            if (name == "box")
                result.boxes.push_back(value);
            else
                result.values[name] = value;
        }
        return result;
    }

    std::string log() const {
        return tstrings::replace(testutil::readFileText(dir_.file("tusched.log")), "\r\n", "\n");
    }
    std::string file(const std::string& name, const std::string& text) {
        testutil::writeFileBytes(dir_.file(name), text);
        return dir_.file(name);
    }

    testutil::ScratchDir dir_{"cfgload"};
    std::string path_;
    bool hadFile_ = false;
    std::string saved_;
};

const char kCaption[] = "Tolva Installation Not Completed|";

TEST_F(ConfigLoadTest, Load_SilentInstallWithLogPathAndFeatures) {
    const ProbeResult r =
        probe("/s install_silent=1 INSTALLDIR=C:\\x \"/l*v\" \"C:\\My Logs\\x.log\" ADDLOCAL=ToolsFeature");
    EXPECT_EQ(r.has("result"), "0");
    EXPECT_EQ(r.has("silent"), "1");
    EXPECT_EQ(r.has("MSI_CMDLINE"), "/l*v \"C:\\My Logs\\x.log\" ADDLOCAL=ToolsFeature");
    EXPECT_EQ(r.has("CMDLINE"), "INSTALL_SILENT=\"1\" INSTALLDIR=\"C:\\x\"");
    EXPECT_EQ(r.has("string.INSTALLDIR"), "C:\\x");
    EXPECT_EQ(r.has("switch.INSTALL_SILENT"), "1");
    EXPECT_EQ(r.has("switch.AUTO_UPDATE"), "1");
    EXPECT_TRUE(r.boxes.empty());
    const std::string text = log();
    for (const char* line : {"-->Loading Important args...", "|------Important args config (TMP)--------|",
                             "-->Loading Config...", "-->Saving backup...", "|------Config to backup--------|",
                             "-->Loading export config...", "-->Adding CMDLINE to config...",
                             "-->Normalizing Export...", "|------Config to export--------|\n\nINSTALL_SILENT = 1\n|---",
                             "|------!!!!Working config!!!!--------|", "Runtime configuration file doesn't exist."})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(ConfigLoadTest, Load_UnsupportedArgumentAndDanglingLogSwitch) {
    const ProbeResult r = probe("/s foo=1 /l");
    EXPECT_EQ(r.has("result"), "313");
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_NE(log().find("arg foo=1 is not supported"), std::string::npos);
    EXPECT_NE(log().find("arg /l is incorrect"), std::string::npos);
    EXPECT_NE(log().find("Error occurred while importing important args. Exiting installer."), std::string::npos);
}

TEST_F(ConfigLoadTest, Load_NotSilentShowsTheArgumentList) {
    const ProbeResult r = probe("foo=1 AUTO_UPDATE=maybe");
    EXPECT_EQ(r.has("result"), "313");
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0], std::string(kCaption) +
                              "Unable to install Tolva\\n\\nThere are errors in the following command line switches:"
                              "\\n\"foo=1\";\"AUTO_UPDATE=maybe\";.\\n\\nCheck that the commands are valid and try again.");
    EXPECT_NE(log().find("Loading arg AUTO_UPDATE=maybe failed with 313"), std::string::npos);
}

TEST_F(ConfigLoadTest, Load_ContextCannotBeCreatedAnswers200) {
    const ProbeResult r = probe("/s", "", {{"CONFIG_PROBE_FAIL_CONTEXT", "1"}});
    EXPECT_EQ(r.has("result"), "200");
}

TEST_F(ConfigLoadTest, Load_PrecedenceDefaultsRuntimeFileInstallCfgCommandLine) {
    seedRuntimeFile("EULA=Enable\nSPONSORS=Disable\nSTATIC=1\n");
    const std::string cfg = file("install.cfg", "# admin settings\r\nSTATIC=0\r\nAUTO_UPDATE=Disable\r\nPIP=1\r\n");
    const ProbeResult r = probe("INSTALLCFG=" + testutil::quote(cfg) + " PIP=0 /s");
    EXPECT_EQ(r.has("result"), "0");
    EXPECT_EQ(r.has("switch.EULA"), "1");          // runtime file over the default
    EXPECT_EQ(r.has("switch.SPONSORS"), "0");      // runtime file over the default
    EXPECT_EQ(r.has("switch.STATIC"), "0");        // INSTALLCFG over the runtime file
    EXPECT_EQ(r.has("switch.AUTO_UPDATE"), "0");   // INSTALLCFG over the default
    EXPECT_EQ(r.has("switch.PIP"), "0");           // command line over INSTALLCFG
    EXPECT_EQ(r.has("switch.WEB_ANALYTICS"), "1"); // default
    EXPECT_NE(log().find("Path to the install configuration file is set to " + cfg), std::string::npos);
}

TEST_F(ConfigLoadTest, Load_InstallCfgWithFaultyLineNamesTheLine) {
    const std::string cfg = file("bad.cfg", "AUTO_UPDATE=Enable\nfoo=1\nEULA=1\n");
    const ProbeResult r = probe("INSTALLCFG=" + cfg);
    EXPECT_EQ(r.has("result"), "313");
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0], std::string(kCaption) + "Unable to install Tolva\\n\\nConfiguration file " + cfg +
                              " is malformed in line 2.\\nCheck data and formatting of the file.");
    EXPECT_NE(log().find("Install Configuration file import failed with 313"), std::string::npos);
}

TEST_F(ConfigLoadTest, Load_InstallCfgKeyWithoutValueFailsOnlyTheSilentExportStep) {
    const std::string cfg = file("keyonly.cfg", "/s\nAUTO_UPDATE=Enable\n");
    const ProbeResult r = probe("INSTALLCFG=" + cfg);
    EXPECT_EQ(r.has("result"), "313");
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_NE(log().find("Error occurred while importing configuration files without defaults. Exiting installer."),
              std::string::npos);
    EXPECT_EQ(log().find("Error occurred while importing configuration settings."), std::string::npos);
}

TEST_F(ConfigLoadTest, Load_InstallCfgMissingOrHeldOpen) {
    const std::string missing = dir_.file("none.cfg");
    ProbeResult r = probe("INSTALLCFG=" + missing);
    EXPECT_EQ(r.has("result"), "304");
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_NE(r.boxes[0].find("Unable to open file " + missing + "."), std::string::npos);

    const std::string held = file("held.cfg", "AUTO_UPDATE=Enable\n");
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "ConfigLoadTestHeld");
    testutil::ChildProcess holder;
    ASSERT_TRUE(holder.start(testutil::quote(testutil::besideExe("file_holder.exe")) +
                             " --share none --ready-event ConfigLoadTestHeld " + testutil::quote(held)));
    ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
    r = probe("INSTALLCFG=" + held);
    EXPECT_EQ(r.has("result"), "304");
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_NE(r.boxes[0].find("Unable to open file " + held + "."), std::string::npos);

    // USAGETRACKER_CFG must name a readable file.
    r = probe("USAGETRACKER_CFG=" + held);
    EXPECT_EQ(r.has("result"), "307");
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_NE(r.boxes[0].find("An error occurred while reading file " + held + "."), std::string::npos);
    EXPECT_NE(log().find("CheckParams failed with 307"), std::string::npos);
    holder.terminate();
    CloseHandle(ready);

    r = probe("USAGETRACKER_CFG=" + held + " DEPLOYMENT_RULE_SET=" + missing);
    EXPECT_EQ(r.has("result"), "307");
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_NE(r.boxes[0].find("reading file " + missing + "."), std::string::npos);
}

TEST_F(ConfigLoadTest, Load_RuntimeFileHeldOpenIsNotTakenForMissing) {
    seedRuntimeFile("AUTO_UPDATE=Disable\n");
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "ConfigLoadTestRuntimeHeld");
    testutil::ChildProcess holder;
    ASSERT_TRUE(holder.start(testutil::quote(testutil::besideExe("file_holder.exe")) +
                             " --share none --disposition existing --ready-event ConfigLoadTestRuntimeHeld " +
                             testutil::quote(path_)));
    ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
    const ProbeResult r = probe("AUTO_UPDATE=Enable", "export-restore");
    holder.terminate();
    holder.wait(5000);
    CloseHandle(ready);
    EXPECT_EQ(r.has("result"), "304");
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_NE(r.boxes[0].find("Unable to open file "), std::string::npos);
    EXPECT_EQ(testutil::readFileText(path_), "AUTO_UPDATE=Disable\n");
}

// The runtime settings file steers elevated runs from a machine-wide folder:
// it counts only while no one but administrators can have written it.
// Otherwise the run goes on as if it were absent, says so once, and neither
// rewrites nor deletes it. Each case gives the owner and access list the
// file reports (Wine keeps none and reports every file as its user's own,
// which the last case takes as it comes).
TEST_F(ConfigLoadTest, Load_RuntimeFileCountsOnlyWhenOnlyAdministratorsCanWriteIt) {
    const std::string ti = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
    const std::string user = "S-1-5-21-1004336348-1177238915-682003330-1001";
    struct Case {
        std::string what;
        std::string sddl;
        bool read;
    };
    const Case cases[] = {
        {"Administrators, entries inherited from the data folder",
         "O:BAD:(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)", true},
        {"SYSTEM, read for Everyone", "O:SYD:(A;;FA;;;SY)(A;;FR;;;WD)", true},
        {"TrustedInstaller", "O:" + ti + "D:(A;;FA;;;" + ti + ")(A;;FR;;;BU)", true},
        {"read-only for Users", "O:BAD:(A;;FA;;;BA)(A;;FR;;;BU)", true},
        {"write for Users only on files created inside", "O:BAD:(A;;FA;;;BA)(A;OICIIO;FW;;;BU)", true},
        {"write for Users denied", "O:BAD:(D;;FW;;;BU)(A;;FA;;;BA)(A;;FR;;;BU)", true},
        {"owned by a user", "O:" + user + "D:(A;;FA;;;BA)(A;;FR;;;WD)", false},
        {"no owner", "D:(A;;FA;;;BA)", false},
        {"write for Users", "O:BAD:(A;;FA;;;BA)(A;;FW;;;BU)", false},
        {"append for Everyone", "O:BAD:(A;;FA;;;BA)(A;;0x120004;;;WD)", false},
        {"modify for Authenticated Users", "O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;AU)", false},
        {"full control for the user", "O:BAD:(A;;FA;;;BA)(A;;FA;;;" + user + ")", false},
        {"generic write for Users", "O:BAD:(A;;FA;;;BA)(A;;GW;;;BU)", false},
        {"generic all for Everyone", "O:BAD:(A;;GA;;;WD)", false},
        {"access list change for Users", "O:BAD:(A;;FA;;;BA)(A;;0x40000;;;BU)", false},
        {"owner change for Users", "O:BAD:(A;;FA;;;BA)(A;;0x80000;;;BU)", false},
        {"delete for Users", "O:BAD:(A;;FA;;;BA)(A;;0x10000;;;BU)", false},
        {"NULL access list", "O:BAD:NO_ACCESS_CONTROL", false},
        {"no access list", "O:BA", false},
        {"as Wine reports it", "system", false},
    };
    const std::string before = "AUTO_UPDATE=Disable\nSTATIC=Enable\n";
    const std::string ignored = "can be changed by users other than administrators. It is ignored.";
    const std::string left = "can be changed by users other than administrators. It is left as it is.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + ": " + c.sddl);
        seedRuntimeFile(before);
        DeleteFileA(dir_.file("tusched.log").c_str());
        // The command line changes a persistent key: the export rewrites the
        // file and the restore after a failed install puts it back as found,
        // or, from nothing found, deletes it.
        const ProbeResult r = probe("/s AUTO_UPDATE=Enable", "export-restore", {{"CONFIG_PROBE_FILE_SECURITY", c.sddl}});
        EXPECT_EQ(r.has("result"), "0");
        EXPECT_EQ(r.has("switch.STATIC"), c.read ? "1" : "0");
        EXPECT_EQ(r.has("export"), "0");
        EXPECT_EQ(r.has("restore"), "done");
        const std::string text = log();
        EXPECT_EQ(text.find("GetSecurityInfo failed"), std::string::npos) << "the case's list did not convert";
        const size_t first = text.find(ignored);
        if (c.read) {
            EXPECT_EQ(first, std::string::npos) << text;
            EXPECT_EQ(text.find(left), std::string::npos) << text;
            EXPECT_EQ(tstrings::replace(testutil::readFileText(path_), "\r\n", "\n"), before);
        } else {
            EXPECT_NE(first, std::string::npos) << text;
            if (first != std::string::npos) {
                EXPECT_EQ(text.find(ignored, first + 1), std::string::npos) << "said more than once";
            }
            EXPECT_NE(text.find(path_ + " " + ignored), std::string::npos) << text;
            // Neither the export nor the restore touched it.
            EXPECT_NE(text.find(left), std::string::npos) << text;
            EXPECT_EQ(testutil::readFileText(path_), before);
        }
    }
}

// The file counts only while its folders are the administrators' own too:
// whoever may delete or rename entries of Tolva or Quorvane, or owns either,
// can put another file in its place between two runs.
TEST_F(ConfigLoadTest, Load_RuntimeFileCountsOnlyWhenItsFoldersAreTheAdministratorsOwn) {
    const std::string user = "S-1-5-21-1004336348-1177238915-682003330-1001";
    const struct {
        std::string what;
        std::string sddl;
        bool read;
    } cases[] = {
        {"folders made by an elevated run", "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FRFX;;;BU)", true},
        {"owned by a user", "O:" + user + "D:(A;OICI;FA;;;BA)(A;OICI;FA;;;" + user + ")", false},
        {"Users may delete entries", "O:BAD:(A;OICI;FA;;;BA)(A;;0x100040;;;BU)", false},
        {"Users may add entries", "O:BAD:(A;OICI;FA;;;BA)(A;CI;0x100006;;;BU)", false},
        {"Users may change the list", "O:BAD:(A;OICI;FA;;;BA)(A;;0x40000;;;BU)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seedRuntimeFile("STATIC=Enable\n");
        DeleteFileA(dir_.file("tusched.log").c_str());
        const ProbeResult r = probe("/s", "", {{"CONFIG_PROBE_FILE_SECURITY", "O:BAD:(A;;FA;;;BA)(A;;FR;;;BU)"},
                                               {"CONFIG_PROBE_FOLDER_SECURITY", c.sddl}});
        EXPECT_EQ(r.has("result"), "0");
        EXPECT_EQ(r.has("switch.STATIC"), c.read ? "1" : "0");
        EXPECT_EQ(log().find("can be changed by users other than administrators. It is ignored.") == std::string::npos,
                  c.read)
            << log();
    }
}

// A file that counts but cannot be deleted when nothing persistent is left
// in it (another program holds it without sharing its deletion) would go on
// steering later runs: the export fails with the write error and says why.
TEST_F(ConfigLoadTest, Export_ARuntimeFileThatCannotBeDeletedFailsTheExport) {
    seedRuntimeFile("STATIC=Enable\n");
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "ConfigLoadTestRuntimeKept");
    ResetEvent(ready);
    testutil::ChildProcess holder;
    ASSERT_TRUE(holder.start(testutil::quote(testutil::besideExe("file_holder.exe")) +
                             " --access r --share rw --disposition existing --ready-event ConfigLoadTestRuntimeKept " +
                             testutil::quote(path_)));
    ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
    const ProbeResult r = probe("/s", "export");
    holder.terminate();
    holder.wait(30000);
    CloseHandle(ready);
    EXPECT_EQ(r.has("switch.STATIC"), "1");
    EXPECT_EQ(r.has("export"), "306");
    EXPECT_NE(log().find("Deleting " + path_ + " failed with system error 32"), std::string::npos) << log();
    EXPECT_EQ(testutil::readFileText(path_), "STATIC=Enable\n");
}

TEST_F(ConfigLoadTest, Load_FaultyRuntimeFileIsReported) {
    seedRuntimeFile("foo=1\n");
    const ProbeResult r = probe("");
    EXPECT_EQ(r.has("result"), "313");
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_NE(r.boxes[0].find(" is malformed in line 1."), std::string::npos);
    EXPECT_NE(log().find("Runtime configuration file import failed with 313"), std::string::npos);
}

TEST_F(ConfigLoadTest, Load_NonAsciiValueStillForwarded) {
    const std::string utf8Dir = "C:\\\xC3\x9C" "bung";
    const std::string acpDir = tstrings::toAcp(utf8Dir);
    // The child's command line is built in UTF-16 from the ANSI text.
    const ProbeResult r = probe("INSTALLDIR=" + acpDir + " /installmethod=web /INSTALLDIRPUBKESSA=C:\\p");
    EXPECT_EQ(r.has("result"), "0");
    EXPECT_EQ(r.has("string.INSTALLDIR"), acpDir);
    EXPECT_EQ(r.has("CMDLINE"), "INSTALLDIR=\"" + acpDir + "\"");
    EXPECT_EQ(log().find("Adding CMDLINE failed"), std::string::npos);
}

// Characters without an exact form in code page 1252: look-alikes that the
// system's best fit would turn into '"' or '\\' on the msiexec command line,
// and characters it would turn into '?'.
const struct {
    const char* name;
    const wchar_t* wide;
} kNoAnsiForm[] = {
    {"U+FF02", L"\xFF02"}, {"U+FF3C", L"\xFF3C"}, {"U+2033", L"\x2033"}, {"U+0100", L"\x0100"}, {"U+8868", L"\x8868"},
};

// Refused like an invalid value wherever a value comes from: the same code,
// box and log lines, and nothing of it reaches the msiexec texts.
TEST_F(ConfigLoadTest, Load_ValueWithoutExactAnsiFormIsRefusedLikeAnInvalidValue) {
    ASSERT_EQ(GetACP(), 1252u) << "the cases are written for code page 1252";
    for (const auto& c : kNoAnsiForm) {
        SCOPED_TRACE(c.name);
        const std::wstring folder = std::wstring(L"C:\\Tolva") + c.wide + L" TRANSFORMS=" + c.wide + L"x.mst";
        const std::string folder8 = testutil::toUtf8(folder);
        const std::string method8 = testutil::toUtf8(std::wstring(L"web") + c.wide);
        const std::string feature8 = testutil::toUtf8(std::wstring(L"Tools") + c.wide);

        // On the command line: a string key with a folder rule, one with the
        // UTF-8 rule, and an argument that msiexec would get as it stands.
        ProbeResult r = probe(L"\"INSTALLDIR=" + folder + L"\" /installmethod=web" + c.wide + L" ADDLOCAL=Tools" +
                              c.wide + L" AUTO_UPDATE=maybe");
        EXPECT_EQ(r.has("result"), "313");
        ASSERT_EQ(r.boxes.size(), 1u);
        EXPECT_EQ(r.boxes[0], std::string(kCaption) +
                                  "Unable to install Tolva\\n\\nThere are errors in the following command line "
                                  "switches:\\n\"INSTALLDIR=" + folder8 + "\";\"/installmethod=" + method8 +
                                  "\";\"ADDLOCAL=" + feature8 + "\";\"AUTO_UPDATE=maybe\";.\\n\\nCheck that "
                                  "the commands are valid and try again.");
        std::string text = log();
        EXPECT_NE(text.find("Loading arg INSTALLDIR=" + folder8 + " failed with 313"), std::string::npos);
        EXPECT_NE(text.find("Loading arg /installmethod=" + method8 + " failed with 313"), std::string::npos);
        EXPECT_NE(text.find("arg ADDLOCAL=" + feature8 + " is incorrect"), std::string::npos);
        EXPECT_NE(text.find("Loading arg AUTO_UPDATE=maybe failed with 313"), std::string::npos);
        EXPECT_NE(text.find("Error occurred while importing important args. Exiting installer."), std::string::npos);

        // A log path that msiexec would get after /l.
        r = probe(L"/s /l*v C:\\logs" + std::wstring(c.wide) + L".txt");
        EXPECT_EQ(r.has("result"), "313");
        EXPECT_TRUE(r.boxes.empty());
        EXPECT_NE(log().find("arg /l*v is incorrect"), std::string::npos);

        // In the INSTALLCFG file (UTF-8), on its second line.
        const std::string cfg = file("install.cfg", "AUTO_UPDATE=Enable\nINSTALLDIR=" + folder8 + "\n");
        r = probe("INSTALLCFG=" + cfg);
        EXPECT_EQ(r.has("result"), "313");
        ASSERT_EQ(r.boxes.size(), 1u);
        EXPECT_EQ(r.boxes[0], std::string(kCaption) + "Unable to install Tolva\\n\\nConfiguration file " + cfg +
                                  " is malformed in line 2.\\nCheck data and formatting of the file.");
        text = log();
        EXPECT_NE(text.find("Install Configuration file import failed with 313"), std::string::npos);
        EXPECT_NE(text.find("Error occurred while importing configuration settings. Exiting installer."),
                  std::string::npos);

        // In the runtime settings file.
        seedRuntimeFile("COUNTRYOVERRIDE=" + testutil::toUtf8(c.wide) + "\n");
        r = probe("");
        DeleteFileA(path_.c_str());
        EXPECT_EQ(r.has("result"), "313");
        ASSERT_EQ(r.boxes.size(), 1u);
        EXPECT_NE(r.boxes[0].find(" is malformed in line 1."), std::string::npos);
        EXPECT_NE(log().find("Runtime configuration file import failed with 313"), std::string::npos);
    }
}

TEST_F(ConfigLoadTest, Export_PersistentKeyCreatesFileAndRestoreRemovesIt) {
    ProbeResult r = probe("AUTO_UPDATE=Disable", "export");
    EXPECT_EQ(r.has("result"), "0");
    EXPECT_EQ(r.has("export"), "0");
    EXPECT_EQ(testutil::readFileText(path_), "AUTO_UPDATE=Disable\n");
    DeleteFileA(path_.c_str());

    r = probe("AUTO_UPDATE=Disable", "export-restore");
    EXPECT_EQ(r.has("export"), "0");
    EXPECT_EQ(r.has("restore"), "done");
    EXPECT_FALSE(testutil::fileExists(path_));
    EXPECT_NE(log().find("Removing runtime config file IF EXIST."), std::string::npos);
}

TEST_F(ConfigLoadTest, Export_NothingPersistentWritesNothing) {
    const ProbeResult r = probe("INSTALLDIR=C:\\x STATIC=1", "export");
    EXPECT_EQ(r.has("export"), "0");
    EXPECT_FALSE(testutil::fileExists(path_));
    EXPECT_NE(log().find("Nothing new to export to runtime."), std::string::npos);
}

TEST_F(ConfigLoadTest, Export_CommandLineOverridesFileAndRestorePutsItBack) {
    seedRuntimeFile("AUTO_UPDATE=Disable\nEULA=Enable\n");
    ProbeResult r = probe("AUTO_UPDATE=Enable", "export");
    EXPECT_EQ(r.has("switch.AUTO_UPDATE"), "1");
    EXPECT_EQ(r.has("export"), "0");
    // An existing file is rewritten through a text-mode stream.
    EXPECT_EQ(testutil::readFileText(path_), "AUTO_UPDATE=Enable\r\nEULA=Enable\r\n");

    seedRuntimeFile("AUTO_UPDATE=Disable\nEULA=Enable\n");
    r = probe("AUTO_UPDATE=Enable", "export-restore");
    EXPECT_EQ(r.has("export"), "0");
    EXPECT_EQ(tstrings::replace(testutil::readFileText(path_), "\r\n", "\n"), "AUTO_UPDATE=Disable\nEULA=Enable\n");
}

TEST_F(ConfigLoadTest, Export_OnlyNonPersistentKeysInFileDeletesItAndRestoreWritesItBack) {
    seedRuntimeFile("STATIC=Enable\n");
    ProbeResult r = probe("", "export");
    EXPECT_EQ(r.has("export"), "0");
    EXPECT_FALSE(testutil::fileExists(path_));

    seedRuntimeFile("STATIC=Enable\n");
    r = probe("", "export-restore");
    EXPECT_EQ(tstrings::replace(testutil::readFileText(path_), "\r\n", "\n"), "STATIC=Enable\n");
}

// A common data folder whose name the ANSI code page cannot spell (the
// probe's HKLM names it; the machine's stays as it is): the runtime settings
// file there is read, and deleted when nothing persistent is left in it.
TEST_F(ConfigLoadTest, Export_DeletesTheRuntimeFileUnderADataFolderOutsideTheAnsiCodePage) {
    const std::string base = dir_.path();
    const std::wstring folder = std::wstring(base.begin(), base.end()) + L"\\\u0414\u0430\u043d\u043d\u044b\u0435";
    const std::wstring file = folder + L"\\Quorvane\\Tolva\\tolva.settings.cfg";
    // The ANSI clean-up of the scratch folder cannot reach these names.
    struct WideTree {
        const std::wstring& folder;
        ~WideTree() {
            DeleteFileW((folder + L"\\Quorvane\\Tolva\\tolva.settings.cfg").c_str());
            RemoveDirectoryW((folder + L"\\Quorvane\\Tolva").c_str());
            RemoveDirectoryW((folder + L"\\Quorvane").c_str());
            RemoveDirectoryW(folder.c_str());
        }
    } cleanUp{folder};
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\Quorvane").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\Quorvane\\Tolva").c_str(), nullptr));
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const char text[] = "STATIC=Enable\n";
    DWORD written = 0;
    WriteFile(h, text, sizeof text - 1, &written, nullptr);
    CloseHandle(h);

    const std::string machine = "Software\\TdsConfigLoadMachine";
    testutil::ScopedRegTree machineKey(HKEY_CURRENT_USER, machine);
    HKEY folders = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER,
                              (machine + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders").c_str(),
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &folders, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(folders, L"Common AppData", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(folders);

    const ProbeResult r = probe("", "export", {{"CONFIG_PROBE_MACHINE_KEY", machine}});
    EXPECT_EQ(r.has("result"), "0");
    EXPECT_EQ(r.has("switch.STATIC"), "1") << "the runtime file was not read there";
    EXPECT_EQ(r.has("export"), "0");
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << log();
    EXPECT_NE(log().find("Removing runtime config file IF EXIST."), std::string::npos);
}

TEST_F(ConfigLoadTest, Export_SameKeysAsFileLeavesItUntouched) {
    seedRuntimeFile("EULA=Enable\n");
    const ProbeResult r = probe("INSTALLDIR=C:\\x", "export");
    EXPECT_EQ(r.has("export"), "0");
    EXPECT_EQ(testutil::readFileText(path_), "EULA=Enable\n");
    EXPECT_NE(log().find("Nothing new to export to runtime."), std::string::npos);
}

}  // namespace
