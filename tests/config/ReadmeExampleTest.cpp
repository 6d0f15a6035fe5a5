// The configuration example of the README is what users copy: it must load as shown.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "config/ClientConfig.h"
#include "net/TlsTransport.h"

namespace fs = std::filesystem;

namespace
{
/// The first ```ini block of a document (the README unless named) that holds `text`.
std::string ReadmeIniExample(const std::string& text = {}, const char* document = "README.md")
{
    // The document path is taken relative to the source folder named by the build macro. A missing
    // document reads as empty, so the function returns an empty string.
    std::ifstream readme(fs::path(HALVORN_SOURCE_DIR) / document);
    std::stringstream content;
    content << readme.rdbuf();
    const std::string all = content.str();
    const std::string open = "```ini\n";
    std::size_t start = all.find(open);
    // With no text given, the loop is skipped and the first ini block is the one used.
    while (start != std::string::npos && !text.empty()) {
        const std::size_t end = all.find("```", start + open.size());
        // The search covers the block from its opening fence to its closing fence, so text in a
        // later block cannot match an earlier one.
        if (end != std::string::npos &&
            all.substr(start, end - start).find(text) != std::string::npos)
            break;
        // The search for the next opening fence starts past this one's marker, so the same block
        // is never tried twice.
        start = all.find(open, start + open.size());
    }
    if (start == std::string::npos)
        return {};
    const std::size_t end = all.find("```", start + open.size());
    if (end == std::string::npos)
        return {};
    // Only the lines between the fences are kept. For example, "```ini\n[TLS]\n```" yields
    // "[TLS]\n".
    return all.substr(start + open.size(), end - start - open.size());
}

/// An example written as config/ClientConfig.ini in a scratch folder, removed afterwards.
class ExampleFolder
{
public:
    explicit ExampleFolder(const std::string& example)
    {
        std::string pattern = (fs::temp_directory_path() / "halvorn-readme-XXXXXX").string();
        // ADD_FAILURE records the failure and construction goes on; the test then fails on its own
        // checks.
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "no scratch folder";
        m_base = pattern;
        fs::create_directories(m_base / "config");
        // The example is written where the lookup looks for a working-directory file:
        // config/ClientConfig.ini below the folder.
        std::ofstream(m_base / "config" / "ClientConfig.ini", std::ios::binary) << example;
    }
    ~ExampleFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_base, ignored);
    }
    ExampleFolder(const ExampleFolder&) = delete;
    ExampleFolder& operator=(const ExampleFolder&) = delete;

    std::string Path() const { return m_base.string(); }

private:
    fs::path m_base;
};

TEST(ReadmeExampleTest, ConfigurationExampleLoadsAsDocumented)
{
    const std::string example = ReadmeIniExample();
    ASSERT_FALSE(example.empty()) << "the README has no ini example";

    const ExampleFolder folder(example);
    // The configuration is given the scratch folder, and the expected values below must match the
    // README's example exactly.
    const CClientConfig config(folder.Path());
    EXPECT_EQ(config.GetTradeSrvIP(), "127.0.0.1");
    EXPECT_EQ(config.GetTradeSrvPort(), "8000");
    EXPECT_TRUE(config.GetIsRecord());
    EXPECT_EQ(config.GetClientID(), "10001234");
}

// The security settings as the README and docs/deploying.md show them: read from the file as
// written, and understood by the transport.
TEST(ReadmeExampleTest, SecurityExamplesLoadAndAreUnderstood)
{
    for (const char* document : {"README.md", "docs/deploying.md"}) {
        SCOPED_TRACE(document);
        const std::string example = ReadmeIniExample("[TLS]", document);
        ASSERT_FALSE(example.empty()) << "no ini example with [TLS]";

        const ExampleFolder folder(example);
        const CClientConfig config(folder.Path());
        const CClientConfig::ConnectionSecurity security = config.GetConnectionSecurity();
        EXPECT_EQ(security.cipherLibrary, "/usr/lib/firm-cipher/libfirm-cipher.so");
        EXPECT_EQ(security.tlsServerName, "trade.example.com");
        EXPECT_EQ(security.tlsCaFile, "/etc/halvorn/firm-ca.pem");
        TlsSettings tls;
        std::string problem;
        // ParseTlsSettings returns false and fills problem when the example's values cannot be
        // used; problem is printed on failure.
        EXPECT_TRUE(ParseTlsSettings(security.tlsEnabled, security.tlsServerName,
                                     security.tlsCaFile, security.tlsPins, tls, problem))
            << problem;
        EXPECT_TRUE(tls.enabled);
        // The example must carry exactly one pin that ParseTlsSettings accepts.
        EXPECT_EQ(tls.pinsSha256.size(), 1u);
    }
}
} // namespace

namespace
{
/// The commands of the README's first sh block that mentions text, with their indent.
std::string ReadmeShellBlockWith(const std::string& text)
{
    std::ifstream readme(fs::path(HALVORN_SOURCE_DIR) / "README.md");
    std::stringstream all;
    all << readme.rdbuf();
    std::string block;
    bool inBlock = false;
    for (std::string line; std::getline(all, line);) {
        // Leading spaces are stripped, so fences and commands indented under a list item still
        // count, and the commands are kept without that indent.
        const std::size_t start = line.find_first_not_of(' ');
        const std::string bare = start == std::string::npos ? std::string() : line.substr(start);
        // Each opening fence clears the block, so only the block being read is tested against
        // text.
        if (!inBlock && bare == "```sh") {
            inBlock = true;
            block.clear();
        } else if (inBlock && bare == "```") {
            if (block.find(text) != std::string::npos)
                return block;
            inBlock = false;
        } else if (inBlock) {
            block += bare + "\n";
        }
    }
    // A document with no match, or with a final block that is never closed, gives an empty string.
    return {};
}

// The firm's setting as the README writes it, run as written (below a scratch folder
// instead of /etc/xdg), is what every user's terminal then reads under its own file.
TEST(ReadmeExampleTest, FirmWideSettingCommandsGiveTheServerToEveryUser)
{
    std::string commands = ReadmeShellBlockWith("/etc/xdg/halvorn/ClientConfig.ini");
    ASSERT_FALSE(commands.empty()) << "the README does not show how to set the firm's server";

    std::string pattern = (fs::temp_directory_path() / "halvorn-readme-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path base = pattern;
    // Each of the eight characters of "/etc/xdg" is replaced by the scratch folder's path. For
    // example, /etc/xdg/<app>/ClientConfig.ini becomes <base>/<app>/ClientConfig.ini.
    for (std::size_t at = commands.find("/etc/xdg"); at != std::string::npos;
         at = commands.find("/etc/xdg", at)) {
        commands.replace(at, 8, base.string());
        // Skipping past the inserted path keeps the search from matching inside text it has just
        // written.
        at += base.string().size();
    }
    const std::string script = (base / "firm.sh").string();
    // With set -e, the script stops at the first failing command, so a zero status means every
    // command the README shows ran.
    std::ofstream(script) << "set -e\n" << commands;
    ASSERT_EQ(std::system(("sh " + script).c_str()), 0) << commands;

    ConfigSearchPaths paths;
    // The paths are set by hand, with the user's file in an empty scratch home, so only the file
    // the commands made can supply the values.
    paths.userFile = (base / "home" / "halvorn" / "ClientConfig.ini").string();
    paths.systemFiles = {(base / "halvorn" / "ClientConfig.ini").string()};
    CClientConfig config;
    config.LoadConfig(paths);
    EXPECT_EQ(config.GetSystemLoadProblem(), CClientConfig::LoadProblem::None);
    EXPECT_EQ(config.GetTradeSrvIP(), "192.0.2.10");
    EXPECT_EQ(config.GetTradeSrvPort(), "8000");
    // The IP and idle minutes must be the ones the README's commands wrote, and the port keeps the
    // default 8000.
    EXPECT_EQ(config.GetIdleLockMinutes(), 10);

    std::error_code ignored;
    fs::remove_all(base, ignored);
}

} // namespace
