// The configuration example of the README is what users copy: it must load as shown.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "config/ClientConfig.h"

namespace fs = std::filesystem;

namespace
{
/// The first ```ini block of the README.
std::string ReadmeIniExample()
{
    std::ifstream readme(fs::path(HALVORN_SOURCE_DIR) / "README.md");
    std::stringstream text;
    text << readme.rdbuf();
    const std::string all = text.str();
    const std::string open = "```ini\n";
    const std::size_t start = all.find(open);
    if (start == std::string::npos)
        return {};
    const std::size_t end = all.find("```", start + open.size());
    if (end == std::string::npos)
        return {};
    return all.substr(start + open.size(), end - start - open.size());
}

TEST(ReadmeExampleTest, ConfigurationExampleLoadsAsDocumented)
{
    const std::string example = ReadmeIniExample();
    ASSERT_FALSE(example.empty()) << "the README has no ini example";

    std::string pattern = (fs::temp_directory_path() / "halvorn-readme-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path base = pattern;
    fs::create_directories(base / "config");
    std::ofstream(base / "config" / "ClientConfig.ini", std::ios::binary) << example;

    const CClientConfig config(base.string());
    EXPECT_EQ(config.GetTradeSrvIP(), "127.0.0.1");
    EXPECT_EQ(config.GetTradeSrvPort(), "8000");
    EXPECT_TRUE(config.GetIsRecord());
    EXPECT_EQ(config.GetClientID(), "10001234");

    std::error_code ignored;
    fs::remove_all(base, ignored);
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
        const std::size_t start = line.find_first_not_of(' ');
        const std::string bare = start == std::string::npos ? std::string() : line.substr(start);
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
    for (std::size_t at = commands.find("/etc/xdg"); at != std::string::npos;
         at = commands.find("/etc/xdg", at)) {
        commands.replace(at, 8, base.string());
        at += base.string().size();
    }
    const std::string script = (base / "firm.sh").string();
    std::ofstream(script) << "set -e\n" << commands;
    ASSERT_EQ(std::system(("sh " + script).c_str()), 0) << commands;

    ConfigSearchPaths paths;
    paths.userFile = (base / "home" / "halvorn" / "ClientConfig.ini").string();
    paths.systemFiles = {(base / "halvorn" / "ClientConfig.ini").string()};
    CClientConfig config;
    config.LoadConfig(paths);
    EXPECT_EQ(config.GetSystemLoadProblem(), CClientConfig::LoadProblem::None);
    EXPECT_EQ(config.GetTradeSrvIP(), "192.0.2.10");
    EXPECT_EQ(config.GetTradeSrvPort(), "8000");
    EXPECT_EQ(config.GetIdleLockMinutes(), 10);

    std::error_code ignored;
    fs::remove_all(base, ignored);
}
} // namespace
