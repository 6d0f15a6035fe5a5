#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include <SimpleIni.h>

/// Where the terminal looks for its configuration, in the order it looks.
struct ConfigSearchPaths
{
    /// config/ClientConfig.ini below the current directory (a portable install): when it
    /// exists it is the only file read, and saves go there. Empty when the current
    /// directory cannot be told.
    std::string workingDirFile;
    /// $XDG_CONFIG_HOME/halvorn/ClientConfig.ini (~/.config/halvorn/ by default): the
    /// user's own settings, created with its folder on the first save. Empty when neither
    /// XDG_CONFIG_HOME nor a home folder is known.
    std::string userFile;
    /// halvorn/ClientConfig.ini in each folder of $XDG_CONFIG_DIRS (/etc/xdg by default):
    /// the first that exists is the administrator's, read for the keys the user's file
    /// does not set (the server's IP and PORT, [Lock] IDLE_MINUTES) and never written.
    std::vector<std::string> systemFiles;

    /// From the current directory and the environment as they are now.
    static ConfigSearchPaths FromEnvironment();
};

/// Typed access to the terminal's configuration: the trade server's address and port, the
/// remembered account and the idle lock. Read once at construction; every setter writes the
/// whole file back at once. Where the file is: see ConfigSearchPaths.
class CClientConfig
{
public:
    /// Looks the configuration up from the current directory and the environment.
    CClientConfig();
    /// Uses config/ClientConfig.ini below baseDir (tests, tools), whether it exists or not.
    explicit CClientConfig(const std::string& baseDir);

    /// With baseDir: config/ClientConfig.ini below it, the folder created at once, nothing
    /// else read. Without: the lookup over ConfigSearchPaths::FromEnvironment().
    void LoadConfig(const std::string& baseDir = {});
    /// The lookup over the given places: the working directory's file alone when it exists
    /// (any entry at its path counts, so a file that cannot be read keeps its protection);
    /// otherwise the user's file, over the first system file that exists.
    void LoadConfig(const ConfigSearchPaths& paths);
    /// Reads and writes exactly the file at path (the terminal's --config); nothing else is
    /// read and no folder is created. A relative path is taken from the current directory.
    void LoadConfigFile(const std::string& path);

    /// Writes the user's document atomically; returns the library's result code (SI_OK on
    /// success). Only what the user's file holds or a setter set is written, never a value
    /// of the system file; the user's folder is created when missing. Through a symbolic
    /// link the file it points at is replaced and the link kept; a file that could not be
    /// opened for writing (read-only, a pipe, a device), or that existed but could not be
    /// read whole (GetLoadProblem), is not touched and SI_FILE comes back. What it writes
    /// loads back with the same values, and saving the same settings again writes the same
    /// bytes; when the file already holds exactly those bytes, as this object last read or
    /// wrote it and untouched since, nothing is written at all (a login that remembers what
    /// was remembered waits for no disk). The setters keep a value as the file can: on one
    /// line, without blanks at either end.
    int SaveConfig();

    std::string GetTradeSrvIP() const;
    void SetTradeSrvIP(const std::string& ip);
    std::string GetTradeSrvPort() const;
    void SetTradeSrvPort(const std::string& port);
    bool GetIsRecord() const;
    void SetIsRecord(bool record);
    std::string GetClientID() const;
    void SetClientID(const std::string& clientId);
    /// [Lock] IDLE_MINUTES: minutes without input after which the logged-in terminal locks
    /// itself; 0 turns that off. Missing, not a whole number or negative: the default;
    /// above kMaxIdleLockMinutes: that.
    int GetIdleLockMinutes() const;

    /// How requests are protected on their way: the cipher library and TLS, as written in
    /// the files (the transport reads and checks them; see ParseTlsSettings). Each is read
    /// from the user's file, else the administrator's, else empty.
    struct ConnectionSecurity
    {
        std::string cipherLibrary; ///< [TradeSrv] CIPHER_LIBRARY: absolute path; empty: bundled
        std::string tlsEnabled;    ///< [TLS] ENABLED
        std::string tlsServerName; ///< [TLS] SERVER_NAME
        std::string tlsCaFile;     ///< [TLS] CA_FILE
        std::string tlsPins;       ///< [TLS] PIN_SHA256
    };
    ConnectionSecurity GetConnectionSecurity() const;
    /// Writes every value into the user's file (an empty one removes its key there); for
    /// tests and tools, the terminal itself never changes them.
    void SetConnectionSecurity(const ConnectionSecurity& security);

    /// Which file a setting comes from.
    enum class Source
    {
        UserFile,   ///< FilePath()
        SystemFile, ///< SystemFilePath()
        Default,    ///< neither sets it
    };
    /// For a key the administrator may set (IP, PORT, IDLE_MINUTES and the security keys).
    Source SourceOf(const char* section, const char* key) const;

    static constexpr const char* kSectionTradeSrv = "TradeSrv";
    static constexpr const char* kSectionTls = "TLS";
    static constexpr const char* kKeyCipherLibrary = "CIPHER_LIBRARY";
    static constexpr const char* kKeyTlsEnabled = "ENABLED";
    static constexpr const char* kKeyTlsServerName = "SERVER_NAME";
    static constexpr const char* kKeyTlsCaFile = "CA_FILE";
    static constexpr const char* kKeyTlsPins = "PIN_SHA256";

    /// Full path of the file that is read and saved to; empty when there is none (the
    /// current directory or the home folder could not be told).
    const std::string& FilePath() const { return m_strFilePath; }
    /// The administrator's file read under the user's one; empty when none was found.
    const std::string& SystemFilePath() const { return m_strSystemFilePath; }

    /// Why a file that exists could not be used.
    enum class LoadProblem
    {
        None,           ///< read whole, or there is no file yet
        TooLarge,       ///< larger than kMaxFileBytes
        NotRegularFile, ///< a folder, a pipe, a device
        Unreadable,     ///< the system would not let it be read
        Unparsable,     ///< read, but the INI reader could not take it
    };
    /// The file of FilePath(). Such a file is never overwritten: the settings are the
    /// defaults (or the system file's) for this run, and saving does nothing.
    LoadProblem GetLoadProblem() const { return m_loadProblem; }
    /// The file of SystemFilePath(). None of its values is used then: the user's file and
    /// the defaults serve, and the user's saves go on as usual.
    LoadProblem GetSystemLoadProblem() const { return m_systemLoadProblem; }

    static constexpr const char* kDefaultTradeSrvIP = "127.0.0.1";
    static constexpr const char* kDefaultTradeSrvPort = "8000";
    static constexpr int kDefaultIdleLockMinutes = 15;
    static constexpr int kMaxIdleLockMinutes = 24 * 60;
    /// Our file holds a few short sections; anything larger is not ours.
    static constexpr long kMaxFileBytes = 1024 * 1024;

private:
    void Reset();
    /// Makes path the file that is read and saved to, and reads it.
    void LoadUserFile(std::string path);
    /// The user's value of a key; else, for a key an administrator sets, the system file's;
    /// else the fallback.
    std::string GetText(const char* section, const char* key, const char* fallback,
                        bool administered) const;

    CSimpleIniA m_ini;    ///< the user's document (or the only one): the one that is saved
    CSimpleIniA m_system; ///< the administrator's document, only ever read
    std::string m_strFilePath;
    std::string m_strSystemFilePath;
    LoadProblem m_loadProblem = LoadProblem::None;
    LoadProblem m_systemLoadProblem = LoadProblem::None;
    /// The user's XDG folder is made by the first save, not at start-up.
    bool m_createFolderOnSave = false;

    /// Identity and last change of a file, to tell whether anyone wrote it since.
    struct FileStamp
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        long long modifiedNs = -1;
        bool operator==(const FileStamp&) const = default;
    };
    static bool StampOf(const std::string& path, FileStamp& stamp);
    /// The user's document as the file holds it, as last read or written here, and the
    /// file's stamp then; an empty stamp when not known.
    std::string m_strInFile;
    FileStamp m_inFileStamp;
};

/// The terminal's one configuration, loaded when the process starts.
extern CClientConfig g_ClientConfig;
