// Where the configuration comes from: the working directory's file, the user's file in
// $XDG_CONFIG_HOME over the administrator's in $XDG_CONFIG_DIRS, or a file named outright.

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"
#include "config/ClientConfig.h"

namespace fs = std::filesystem;

namespace
{
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteBytes(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

/// Every section and key of an INI text, as "Section/KEY", names as written.
std::set<std::string> KeysOf(const std::string& text)
{
    CSimpleIniA ini(false, false, false);
    EXPECT_GE(ini.LoadData(text), 0) << text;
    std::set<std::string> keys;
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const auto& section : sections) {
        CSimpleIniA::TNamesDepend names;
        ini.GetAllKeys(section.pItem, names);
        for (const auto& name : names)
            keys.insert(std::string(section.pItem) + "/" + name.pItem);
    }
    return keys;
}

/// A working directory, a home with its XDG configuration folder and two system folders,
/// all below one temporary folder; the process's current directory and XDG variables
/// point there for the life of the test.
class ConfigLookupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX of the pattern in place, so it needs the writable buffer of
        // a string that lives on afterwards. If it fails, ASSERT ends the test before any folder
        // is made or any variable is changed.
        std::string pattern = (fs::temp_directory_path() / "halvorn-lookup-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        fs::create_directories(Work());
        // The home's .config folder is left out on purpose, so tests can check that reading makes
        // no folder and that the first save makes one.
        fs::create_directories(m_root / "home");
        fs::create_directories(m_root / "sys1");
        fs::create_directories(m_root / "sys2");
        // The current directory is entered first and the variables are set after it; TearDown
        // undoes them in reverse order.
        m_cwd.emplace(Work());
        m_home.emplace("HOME", (m_root / "home").string());
        m_configHome.emplace("XDG_CONFIG_HOME", (m_root / "home" / ".config").string());
        // sys1 comes before sys2, so SystemFile() is the first system folder's file and
        // SystemFile(2) is the second's.
        m_configDirs.emplace("XDG_CONFIG_DIRS",
                             (m_root / "sys1").string() + ":" + (m_root / "sys2").string());
    }
    void TearDown() override
    {
        // The current directory is restored before the tree is removed, so the process is never
        // left inside a deleted folder.
        m_configDirs.reset();
        m_configHome.reset();
        m_home.reset();
        m_cwd.reset();
        std::error_code ignored;
        // This gives back the permissions that the unreadable-system-file case takes away. Errors
        // are ignored because most tests never create that file.
        fs::permissions(m_root / "sys1" / "halvorn" / "ClientConfig.ini", fs::perms::owner_all,
                        ignored);
        // The error_code overload reports failure instead of throwing while the test is being torn
        // down.
        fs::remove_all(m_root, ignored);
    }

    fs::path Work() const { return m_root / "work"; }
    fs::path WorkFile() const { return Work() / "config" / "ClientConfig.ini"; }
    fs::path UserFolder() const { return m_root / "home" / ".config" / "halvorn"; }
    fs::path UserFile() const { return UserFolder() / "ClientConfig.ini"; }
    // n picks the folder by its place in XDG_CONFIG_DIRS. For example, SystemFile(2) is
    // <root>/sys2/<app folder>/ClientConfig.ini.
    fs::path SystemFile(int n = 1) const
    {
        return m_root / ("sys" + std::to_string(n)) / "halvorn" / "ClientConfig.ini";
    }
    /// Every path below the temporary folder, for handing them to an ordinary user.
    std::vector<fs::path> AllPaths() const
    {
        // The root comes first so that it is handed over too. The recursive walk then adds every
        // file and folder that the case has written.
        std::vector<fs::path> paths{m_root};
        for (const auto& entry : fs::recursive_directory_iterator(m_root))
            paths.push_back(entry.path());
        return paths;
    }

    // The scoped guards are optionals so that SetUp can build them once m_root is known, and
    // TearDown can end them in a chosen order.
    fs::path m_root;
    std::optional<ScopedCurrentDir> m_cwd;
    std::optional<ScopedEnvironment> m_home;
    std::optional<ScopedEnvironment> m_configHome;
    std::optional<ScopedEnvironment> m_configDirs;
};

// The table shows that the administrator's [ClientID] values never reach the terminal.
// OnlyTheSystemFile expects ISRECORD true and an empty client ID, even though this text sets false
// and 77777777.
const char* const kSystemText = "; set by the firm\n[TradeSrv]\nIP = 10.20.30.40\nPORT = 9200\n"
                                "[Lock]\nIDLE_MINUTES = 3\n"
                                "[ClientID]\nISRECORD = false\nCLIENTID = 77777777\n";

enum class Used
{
    WorkingDir,
    User,
};

struct LookupCase
{
    const char* name;
    const char* work;   ///< config/ClientConfig.ini below the working directory; null: none
    const char* user;   ///< the user's file; null: none
    const char* system; ///< the first system folder's file; null: none
    // When this is set, the first system file gets no permissions and the load runs as an ordinary
    // user, so the read really fails.
    bool systemUnreadable;
    // What the terminal reads:
    const char* ip;
    const char* port;
    int idleMinutes;
    bool isRecord;
    const char* clientId;
    // This names the file that FilePath() must report. Even with no user's file on disk,
    // Used::User is expected, as in Neither.
    Used used;
    bool systemInUse; ///< SystemFilePath() names the first system folder's file
    // This is what GetSystemLoadProblem() must report. It is Unreadable only in
    // UnreadableSystemFile.
    CClientConfig::LoadProblem systemProblem;
};

// GoogleTest prints parameters through this overload, so a failure shows the case's name rather
// than the struct's raw bytes.
void PrintTo(const LookupCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConfigLookupTableTest : public ConfigLookupTest,
                              public ::testing::WithParamInterface<LookupCase>
{};

TEST_P(ConfigLookupTableTest, ReadsTheFilesInTheirOrder)
{
    const LookupCase& c = GetParam();
    if (c.work)
        WriteBytes(WorkFile(), c.work);
    if (c.user)
        WriteBytes(UserFile(), c.user);
    if (c.system) {
        WriteBytes(SystemFile(), c.system);
        // The second folder's file would say otherwise: only the first that is there counts.
        WriteBytes(SystemFile(2), "[TradeSrv]\nIP = 10.99.99.99\nPORT = 9999\n");
    }
    if (c.systemUnreadable)
        fs::permissions(SystemFile(), fs::perms::none);
    // This is taken before CClientConfig is built, so the later checks compare against the disk as
    // it was before any reading or saving.
    const bool workHadFolder = fs::exists(Work() / "config");

    std::optional<ScopedOrdinaryUser> user;
    if (c.systemUnreadable)
        user.emplace(AllPaths()); // root reads any file
    // Construction alone runs the lookup; the getters right after it already see the merged
    // values.
    CClientConfig config;
    EXPECT_EQ(config.GetTradeSrvIP(), c.ip);
    EXPECT_EQ(config.GetTradeSrvPort(), c.port);
    EXPECT_EQ(config.GetIdleLockMinutes(), c.idleMinutes);
    EXPECT_EQ(config.GetIsRecord(), c.isRecord);
    EXPECT_EQ(config.GetClientID(), c.clientId);
    // In WorkingDirectoryFileAloneWhenPresent, the port stays the default 8000 even though the
    // user's file says 9100 and the system file says 9200. A working-directory file shuts out both
    // of the others.
    EXPECT_EQ(config.FilePath(), (c.used == Used::WorkingDir ? WorkFile() : UserFile()).string());
    EXPECT_EQ(config.GetLoadProblem(), CClientConfig::LoadProblem::None);
    // When the working-directory file is used, no system file is named, even though kSystemText is
    // on disk.
    EXPECT_EQ(config.SystemFilePath(), c.systemInUse ? SystemFile().string() : std::string());
    EXPECT_EQ(config.GetSystemLoadProblem(), c.systemProblem);

    // Reading creates nothing: no config/ in the working directory (the folder the terminal
    // used to leave in the home folder), no user's folder before the first save.
    EXPECT_EQ(fs::exists(Work() / "config"), workHadFolder);
    // The user's folder exists only when the case itself wrote the user's file.
    EXPECT_EQ(fs::exists(UserFolder()), c.user != nullptr);

    // A change is saved where the settings were read from, and reads back the same.
    config.SetClientID("10001234");
    // The save goes to FilePath(). In Neither and OnlyTheSystemFile this is the user's file, which
    // does not exist yet, so saving makes it.
    EXPECT_EQ(config.SaveConfig(), SI_OK);
    // Because KeysOf collects into a set, a count of 1 means the key is present; a duplicate
    // CLIENTID line would still count once.
    EXPECT_EQ(KeysOf(ReadBytes(config.FilePath())).count("ClientID/CLIENTID"), 1u);
    EXPECT_EQ(fs::exists(Work() / "config"), workHadFolder);
    // A fresh object runs the whole lookup again, so this checks that the saved file merges back
    // to the same server values.
    const CClientConfig reread;
    EXPECT_EQ(reread.GetClientID(), "10001234");
    EXPECT_EQ(reread.GetTradeSrvIP(), c.ip);
    EXPECT_EQ(reread.GetTradeSrvPort(), c.port);
}

using Problem = CClientConfig::LoadProblem;

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigLookupTableTest,
    ::testing::Values(
        LookupCase{"WorkingDirectoryFileAloneWhenPresent",
                   "[TradeSrv]\nIP = 10.1.1.1\n[ClientID]\nCLIENTID = 1\n",
                   "[TradeSrv]\nPORT = 9100\n", kSystemText, false, "10.1.1.1", "8000", 15, true,
                   "1", Used::WorkingDir, false, Problem::None},
        LookupCase{"EmptyWorkingDirectoryFileStillCounts", "", "[TradeSrv]\nPORT = 9100\n",
                   kSystemText, false, "127.0.0.1", "8000", 15, true, "", Used::WorkingDir, false,
                   Problem::None},
        LookupCase{"OnlyTheSystemFile", nullptr, nullptr, kSystemText, false, "10.20.30.40", "9200",
                   3, true, "", Used::User, true, Problem::None},
        LookupCase{"UserWinsKeyByKey", nullptr,
                   "[TradeSrv]\nPORT = 9300\n[ClientID]\nISRECORD = false\nCLIENTID = 42\n",
                   kSystemText, false, "10.20.30.40", "9300", 3, false, "42", Used::User, true,
                   Problem::None},
        LookupCase{"UserKeysInOtherCase", nullptr,
                   "[tradesrv]\nip = 10.5.5.5\n[lock]\nidle_minutes = 0\n", kSystemText, false,
                   "10.5.5.5", "9200", 0, true, "", Used::User, true, Problem::None},
        LookupCase{"PresentButEmptyUserValueWins", nullptr, "[TradeSrv]\nPORT =\n", kSystemText,
                   false, "10.20.30.40", "", 3, true, "", Used::User, true, Problem::None},
        LookupCase{"Neither", nullptr, nullptr, nullptr, false, "127.0.0.1", "8000", 15, true, "",
                   Used::User, false, Problem::None},
        LookupCase{"UnreadableSystemFile", nullptr, "[ClientID]\nCLIENTID = 5\n", kSystemText, true,
                   "127.0.0.1", "8000", 15, true, "5", Used::User, true, Problem::Unreadable}),
    [](const auto& info) { return std::string(info.param.name); });

// The login dialog remembers the account: the user's file gets the account and nothing of the
// administrator's, and the administrator's file stays byte for byte what it was.
TEST_F(ConfigLookupTest, RememberedLoginWritesOnlyTheUsersKeysAndLeavesTheSystemFileAlone)
{
    WriteBytes(SystemFile(), kSystemText);
    struct stat before
    {};
    // The inode and modification time are kept so the file can later be shown to be neither
    // replaced nor rewritten.
    ASSERT_EQ(::stat(SystemFile().c_str(), &before), 0);

    for (const std::string& userText : {std::string(), std::string("[TradeSrv]\nPORT = 9300\n")}) {
        SCOPED_TRACE(userText);
        std::error_code ignored;
        // Each round starts with no user's folder, so the first round's save does not feed into
        // the second.
        fs::remove_all(m_root / "home" / ".config", ignored);
        if (!userText.empty())
            WriteBytes(UserFile(), userText);
        {
            CClientConfig config;
            // What the login dialog does after a successful login with the box checked.
            config.SetClientID("10001234");
            // No SaveConfig call is made. Elsewhere in this file, SetIsRecord is seen writing the
            // file at once, and the file is read below after the object is gone.
            config.SetIsRecord(true);
        }
        // None of kSystemText's keys, such as TradeSrv/IP or Lock/IDLE_MINUTES, may be copied into
        // the user's file. Only the user's own PORT survives.
        std::set<std::string> expected{"ClientID/CLIENTID", "ClientID/ISRECORD"};
        if (!userText.empty())
            expected.insert("TradeSrv/PORT");
        EXPECT_EQ(KeysOf(ReadBytes(UserFile())), expected) << ReadBytes(UserFile());

        EXPECT_EQ(ReadBytes(SystemFile()), kSystemText);
        struct stat after
        {};
        ASSERT_EQ(::stat(SystemFile().c_str(), &after), 0);
        // A file that was written elsewhere and renamed into place would carry a new inode, and a
        // rewrite would change the modification time.
        EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not a new one in its place";
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        // Any temporary or backup file left beside the system file would fail this check.
        for (const auto& entry : fs::directory_iterator(SystemFile().parent_path()))
            EXPECT_EQ(entry.path(), SystemFile()) << "nothing else appears beside it";

        const CClientConfig reread;
        EXPECT_EQ(reread.GetClientID(), "10001234");
        EXPECT_EQ(reread.GetTradeSrvIP(), "10.20.30.40") << "still the administrator's";
        // The merge still holds after the save: the port is 9300 from the user's file when there
        // is one, and otherwise 9200 from the administrator's.
        EXPECT_EQ(reread.GetTradeSrvPort(), userText.empty() ? "9200" : "9300");
    }
}

// The folders the first save makes are the user's own.
TEST_F(ConfigLookupTest, FirstSaveMakesThePrivateUserFolders)
{
    ASSERT_FALSE(fs::exists(m_root / "home" / ".config"));
    CClientConfig config;
    // With no user's file present, this single setter makes both missing folders and the file.
    config.SetIsRecord(false);
    ASSERT_TRUE(fs::is_regular_file(UserFile()));
    for (const fs::path& folder : {m_root / "home" / ".config", UserFolder()}) {
        // Masking with perms::all leaves only the rwx bits, so each folder must be exactly
        // owner-only (0700).
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all)
            << folder;
    }
}

// A user's file that cannot be read whole keeps its protection under the new lookup too.
TEST_F(ConfigLookupTest, AUsersFileThatCannotBeReadWholeIsNeverOverwritten)
{
    WriteBytes(SystemFile(), kSystemText);
    // A folder sits where the user's file belongs, so the file exists but cannot be read as a
    // file.
    fs::create_directories(UserFile()); // a folder where the file should be
    CClientConfig config;
    EXPECT_EQ(config.GetLoadProblem(), Problem::NotRegularFile);
    EXPECT_EQ(config.GetTradeSrvIP(), "10.20.30.40") << "the administrator's values still serve";
    config.SetClientID("10001234");
    // SI_FILE reports a refused save. The folder is left in place and the system file is not
    // written instead.
    EXPECT_EQ(config.SaveConfig(), SI_FILE);
    EXPECT_TRUE(fs::is_directory(UserFile()));
    EXPECT_EQ(ReadBytes(SystemFile()), kSystemText);
}

// A broken first system file does not hand the say to a folder further down the list.
TEST_F(ConfigLookupTest, AFolderInPlaceOfTheSystemFileIsSaidAndNotSkipped)
{
    // The folder takes the place of the first system file. The second folder's full file must then
    // stay unused, so the values fall back to the defaults.
    fs::create_directories(SystemFile());
    WriteBytes(SystemFile(2), kSystemText);
    const CClientConfig config;
    EXPECT_EQ(config.SystemFilePath(), SystemFile().string());
    EXPECT_EQ(config.GetSystemLoadProblem(), Problem::NotRegularFile);
    EXPECT_EQ(config.GetTradeSrvIP(), "127.0.0.1");
}

TEST_F(ConfigLookupTest, ALaterSystemFolderServesWhenTheFirstHasNoFile)
{
    WriteBytes(SystemFile(2), kSystemText);
    const CClientConfig config;
    // A first folder that has no file at all is passed over, unlike the broken file above.
    EXPECT_EQ(config.SystemFilePath(), SystemFile(2).string());
    EXPECT_EQ(config.GetTradeSrvPort(), "9200");
}

// A file named config in the working directory (no folder) holds nobody's settings here.
TEST_F(ConfigLookupTest, AFileNamedConfigInTheWorkingDirectoryIsNoPortableInstall)
{
    // The lookup needs config/ClientConfig.ini below a folder named config, so a plain file with
    // that name does not count.
    WriteBytes(Work() / "config", "[TradeSrv]\nIP = 10.1.1.1\n");
    WriteBytes(SystemFile(), kSystemText);
    CClientConfig config;
    EXPECT_EQ(config.FilePath(), UserFile().string());
    EXPECT_EQ(config.GetTradeSrvIP(), "10.20.30.40");
    config.SetClientID("1");
    EXPECT_EQ(config.SaveConfig(), SI_OK);
    // The save went to the user's file and left this plain file as it was.
    EXPECT_EQ(ReadBytes(Work() / "config"), "[TradeSrv]\nIP = 10.1.1.1\n");
}

// Without a current directory the user's file still serves.
TEST_F(ConfigLookupTest, VanishedCurrentDirectoryUsesTheUsersFile)
{
    WriteBytes(SystemFile(), kSystemText);
    const fs::path gone = m_root / "gone";
    fs::create_directories(gone);
    // The guard records Work() as the place to return to, so the fixture's own guard still finds
    // its directory at teardown.
    const ScopedCurrentDir inGone(gone);
    // fs::remove deletes the now-empty folder while the process is still inside it.
    fs::remove(gone);

    CClientConfig config;
    EXPECT_EQ(config.FilePath(), UserFile().string());
    EXPECT_EQ(config.GetTradeSrvIP(), "10.20.30.40");
    config.SetClientID("880012");
    EXPECT_EQ(config.SaveConfig(), SI_OK);
    // The temporary object runs a fresh lookup and finds the client ID saved in the user's file.
    EXPECT_EQ(CClientConfig().GetClientID(), "880012");
}

// --config FILE: that file alone, read and written as the working directory's would be.
TEST_F(ConfigLookupTest, ANamedFileIsTheOnlyOneReadAndWritten)
{
    WriteBytes(SystemFile(), kSystemText);
    WriteBytes(UserFile(), "[TradeSrv]\nPORT = 9300\n");
    WriteBytes(Work() / "named.ini", "[ClientID]\nCLIENTID = 3\n");

    // The relative name is resolved against the working directory, so both spellings must give the
    // same absolute FilePath().
    for (const std::string& given : {std::string("named.ini"), (Work() / "named.ini").string()}) {
        SCOPED_TRACE(given);
        CClientConfig config;
        config.LoadConfigFile(given);
        EXPECT_EQ(config.FilePath(), (Work() / "named.ini").string());
        EXPECT_EQ(config.SystemFilePath(), "");
        EXPECT_EQ(config.GetClientID(), "3");
        // The system file's IP and the user's port 9300 are both ignored; everything not in the
        // named file is at its default.
        EXPECT_EQ(config.GetTradeSrvIP(), "127.0.0.1");
        EXPECT_EQ(config.GetTradeSrvPort(), "8000");
        EXPECT_EQ(config.GetIdleLockMinutes(), 15);
        config.SetIsRecord(false);
        // SetIsRecord writes into the named file, which ends up with only its own key and the new
        // one.
        EXPECT_EQ(KeysOf(ReadBytes(Work() / "named.ini")),
                  (std::set<std::string>{"ClientID/CLIENTID", "ClientID/ISRECORD"}));
    }
    EXPECT_EQ(ReadBytes(UserFile()), "[TradeSrv]\nPORT = 9300\n");

    CClientConfig missingFolder;
    missingFolder.LoadConfigFile((m_root / "no-such-folder" / "x.ini").string());
    missingFolder.SetClientID("1");
    // SI_FILE shows that saving a named file never creates the folders around it.
    EXPECT_EQ(missingFolder.SaveConfig(), SI_FILE) << "no folder is made for a named file";
    EXPECT_FALSE(fs::exists(m_root / "no-such-folder"));
}

struct EnvironmentCase
{
    const char* name;
    // std::nullopt means the variable is removed for the test, not set to empty;
    // EmptyValuesMeanTheDefaults covers the empty case.
    std::optional<std::string> home;       ///< HOME
    std::optional<std::string> configHome; ///< XDG_CONFIG_HOME
    std::optional<std::string> configDirs; ///< XDG_CONFIG_DIRS
    std::string userFile;
    std::vector<std::string> systemFiles;
};

void PrintTo(const EnvironmentCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConfigSearchPathsTest : public ::testing::TestWithParam<EnvironmentCase>
{};

TEST_P(ConfigSearchPathsTest, FollowTheXdgRules)
{
    const EnvironmentCase& c = GetParam();
    // The guards restore each variable when the test ends, in reverse order of setting.
    const ScopedEnvironment home("HOME", c.home);
    const ScopedEnvironment configHome("XDG_CONFIG_HOME", c.configHome);
    const ScopedEnvironment configDirs("XDG_CONFIG_DIRS", c.configDirs);
    const ConfigSearchPaths paths = ConfigSearchPaths::FromEnvironment();
    // This path follows the current directory and not any variable, so every case expects the same
    // value.
    EXPECT_EQ(paths.workingDirFile, (fs::current_path() / "config" / "ClientConfig.ini").string());
    EXPECT_EQ(paths.userFile, c.userFile);
    EXPECT_EQ(paths.systemFiles, c.systemFiles);
}

const char* const kFile = "/halvorn/ClientConfig.ini";

// In Defaults, an unset XDG_CONFIG_HOME becomes HOME/.config and an unset XDG_CONFIG_DIRS becomes
// /etc/xdg. In EmptyValuesMeanTheDefaults, a HOME with a trailing slash gives no doubled slash. In
// RelativeEntriesAreIgnored, a relative home falls back to the default, and the entries "xdg", the
// empty one and "./etc" are dropped, while "/opt/firm/xdg/" loses its slash. In RootAsHome, "/"
// gives "/.config" and, for the system folders, the bare file path.
INSTANTIATE_TEST_SUITE_P(
    Environments, ConfigSearchPathsTest,
    ::testing::Values(EnvironmentCase{"Defaults",
                                      "/home/anna",
                                      std::nullopt,
                                      std::nullopt,
                                      std::string("/home/anna/.config") + kFile,
                                      {std::string("/etc/xdg") + kFile}},
                      EnvironmentCase{
                          "BothSet",
                          "/home/anna",
                          "/srv/cfg/anna",
                          "/opt/firm/xdg:/etc/xdg",
                          std::string("/srv/cfg/anna") + kFile,
                          {std::string("/opt/firm/xdg") + kFile, std::string("/etc/xdg") + kFile}},
                      EnvironmentCase{"EmptyValuesMeanTheDefaults",
                                      "/home/anna/",
                                      "",
                                      "",
                                      std::string("/home/anna/.config") + kFile,
                                      {std::string("/etc/xdg") + kFile}},
                      EnvironmentCase{"RelativeEntriesAreIgnored",
                                      "/home/anna",
                                      "relative/cfg",
                                      "xdg::/opt/firm/xdg/:./etc",
                                      std::string("/home/anna/.config") + kFile,
                                      {std::string("/opt/firm/xdg") + kFile}},
                      EnvironmentCase{"RootAsHome",
                                      "/",
                                      std::nullopt,
                                      "/",
                                      std::string("/.config") + kFile,
                                      {std::string(kFile)}}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
