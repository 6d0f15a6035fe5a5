// The terminal's command line, read as the program reads it: before any window exists.

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/CommandLine.h"

namespace
{
using Action = CHalvornCommandLine::Action;

// Fixed paths that need not exist, in the order the program reads them: working directory, user,
// then two system files. The help test checks they appear in just that order.
ConfigSearchPaths SamplePaths()
{
    ConfigSearchPaths paths;
    paths.workingDirFile = "/work/here/config/ClientConfig.ini";
    paths.userFile = "/home/anna/.config/halvorn/ClientConfig.ini";
    paths.systemFiles = {"/opt/firm/xdg/halvorn/ClientConfig.ini",
                         "/etc/xdg/halvorn/ClientConfig.ini"};
    return paths;
}

// One row of the table: the arguments to parse and what the parse must produce.
struct LineCase
{
    const char* name;
    QStringList arguments; ///< after the program's name
    Action action;
    int status;
    const char* outputHas; ///< a piece of the standard output ("" for none expected)
    const char* errorHas;  ///< a piece of the standard error ("" for none expected)
};

// GoogleTest calls this to describe a failing parameter; only the case name is printed.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandLineTest : public ::testing::TestWithParam<LineCase>
{};

// "halvorn" is put in front as the program's name, because Parse receives the whole command line
// as the program does.
TEST_P(CommandLineTest, AnswersAsAskedAndEndsWithItsStatus)
{
    const LineCase& c = GetParam();
    const CHalvornCommandLine line = CHalvornCommandLine::Parse(
        QStringList{QStringLiteral("halvorn")} + c.arguments, SamplePaths());
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.exitStatus, c.status);
    // An empty expected piece means the stream must be entirely empty, not merely that anything is
    // allowed.
    if (c.outputHas[0] == '\0')
        EXPECT_TRUE(line.output.isEmpty()) << line.output.toStdString();
    else
        EXPECT_TRUE(line.output.contains(QString::fromUtf8(c.outputHas)))
            << line.output.toStdString();
    if (c.errorHas[0] == '\0') {
        EXPECT_TRUE(line.error.isEmpty()) << line.error.toStdString();
    } else {
        EXPECT_TRUE(line.error.contains(QString::fromUtf8(c.errorHas))) << line.error.toStdString();
        // Every error, whatever its cause, must also point the user to "halvorn --help".
        EXPECT_TRUE(line.error.contains(QStringLiteral("halvorn --help")));
    }
}

// The name generator turns each case's name into the test name, so names must be unique and made
// only of letters, digits and underscores. UnknownBesideHelp shows that an unknown option makes
// the parse fail even when --help comes before it. QtOwnOptions shows that Qt's own options still
// lead to Run.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    ::testing::Values(
        LineCase{"Nothing", {}, Action::Run, 0, "", ""},
        LineCase{"Version",
                 {QStringLiteral("--version")},
                 Action::Exit,
                 0,
                 "halvorn " HALVORN_VERSION "\n",
                 ""},
        LineCase{"ShortVersion",
                 {QStringLiteral("-v")},
                 Action::Exit,
                 0,
                 "halvorn " HALVORN_VERSION "\n",
                 ""},
        LineCase{"Help", {QStringLiteral("--help")}, Action::Exit, 0, "Usage: halvorn", ""},
        LineCase{"ShortHelp", {QStringLiteral("-h")}, Action::Exit, 0, "--config FILE", ""},
        LineCase{"UnknownOption",
                 {QStringLiteral("--bogus")},
                 Action::Exit,
                 2,
                 "",
                 "Unknown option 'bogus'"},
        LineCase{"UnknownShortOption",
                 {QStringLiteral("-x")},
                 Action::Exit,
                 2,
                 "",
                 "Unknown option 'x'"},
        LineCase{"UnknownBesideHelp",
                 {QStringLiteral("--help"), QStringLiteral("--bogus")},
                 Action::Exit,
                 2,
                 "",
                 "Unknown option 'bogus'"},
        LineCase{"Argument",
                 {QStringLiteral("account.txt")},
                 Action::Exit,
                 2,
                 "",
                 "unexpected argument 'account.txt'"},
        LineCase{"ConfigWithoutFile",
                 {QStringLiteral("--config")},
                 Action::Exit,
                 2,
                 "",
                 "Missing value after '--config'"},
        LineCase{"ConfigEmpty",
                 {QStringLiteral("--config=")},
                 Action::Exit,
                 2,
                 "",
                 "--config needs a file name"},
        LineCase{"ConfigInAMissingFolder",
                 {QStringLiteral("--config"), QStringLiteral("/no/such/folder/halvorn.ini")},
                 Action::Exit,
                 2,
                 "",
                 "no folder /no/such/folder"},
        LineCase{"ConfigAFolder",
                 {QStringLiteral("--config"), QStringLiteral("/")},
                 Action::Exit,
                 2,
                 "",
                 "is a folder"},
        LineCase{"CheckConnection",
                 {QStringLiteral("--check-connection")},
                 Action::CheckConnection,
                 0,
                 "",
                 ""},
        LineCase{"CheckConnectionWithAnArgument",
                 {QStringLiteral("--check-connection"), QStringLiteral("now")},
                 Action::Exit,
                 2,
                 "",
                 "unexpected argument 'now'"},
        LineCase{"QtOwnOptions",
                 {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                  QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("-reverse")},
                 Action::Run,
                 0,
                 "",
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

// indexOf gives -1 for a missing path, and previous starts at -1. Requiring each position to be
// strictly greater therefore checks both that every file is named and that they appear in reading
// order.
TEST(CommandLineFilesTest, HelpNamesTheFilesInTheOrderTheyAreRead)
{
    const ConfigSearchPaths paths = SamplePaths();
    const CHalvornCommandLine line =
        CHalvornCommandLine::Parse({QStringLiteral("halvorn"), QStringLiteral("--help")}, paths);
    qsizetype previous = -1;
    for (const std::string& file :
         {paths.workingDirFile, paths.userFile, paths.systemFiles[0], paths.systemFiles[1]}) {
        const qsizetype at = line.output.indexOf(QString::fromStdString(file));
        EXPECT_GT(at, previous) << file << " in\n" << line.output.toStdString();
        previous = at;
    }
}

TEST(CommandLineFilesTest, ANamedFileIsTheOneTheHelpNamesAndTheOneUsed)
{
    // Only the folder is created, never firm.ini. A --config file that does not exist yet is
    // accepted as long as its folder exists.
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("firm.ini"));
    const CHalvornCommandLine run = CHalvornCommandLine::Parse(
        {QStringLiteral("halvorn"), QStringLiteral("--config"), file}, SamplePaths());
    EXPECT_EQ(run.action, Action::Run);
    EXPECT_EQ(run.configFile, file);

    // Passing the same file as --config=FILE before --help checks that the help names the chosen
    // file.
    const CHalvornCommandLine help = CHalvornCommandLine::Parse(
        {QStringLiteral("halvorn"), QStringLiteral("--config=") + file, QStringLiteral("--help")},
        SamplePaths());
    EXPECT_EQ(help.action, Action::Exit);
    EXPECT_TRUE(help.output.contains(file)) << help.output.toStdString();
    // With a file named on the command line, the help leaves out the search paths, such as the
    // system files under /etc/xdg.
    EXPECT_FALSE(help.output.contains(QStringLiteral("/etc/xdg"))) << "no other file is read";
}
} // namespace
