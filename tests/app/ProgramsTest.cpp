// Both installed programs started as a user starts them: --version, --help and a wrong
// option answer on the right stream with the right status, the terminal without any display.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace
{
// Ten seconds for a program to end on its own, and again after a kill.
constexpr int kWaitMs = 10000;

// ended is false only when the program had to be killed; status is -1 for a killed or crashed
// process, and both texts hold whatever was read at the end.
struct Outcome
{
    bool ended = false;
    int status = -1;
    QString output;
    QString error;
};

/// Runs a program to its end, without a display; XDG folders in the given folder, and any
/// further NAME=VALUE variables.
Outcome RunProgram(const QString& program, const QStringList& arguments, const QString& folder,
                   const QStringList& variables = {})
{
    // QT_QPA_PLATFORM is removed too, so the caller's environment cannot hand the terminal a
    // display platform of its own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), folder + QStringLiteral("/etc-xdg"));
    // The runtime folder is the temporary folder too, so anything a program puts there is removed
    // along with it.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    // Each variable is split at its first '=': "LD_TRACE_LOADED_OBJECTS=1" gives the name
    // LD_TRACE_LOADED_OBJECTS and the value 1, and "A=B=C" would give A and "B=C".
    for (const QString& variable : variables)
        environment.insert(variable.section(QLatin1Char('='), 0, 0),
                           variable.section(QLatin1Char('='), 1));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    Outcome outcome;
    // A program still running at the limit is killed and waited for; the test then fails on ended.
    outcome.ended = process.waitForFinished(kWaitMs);
    if (!outcome.ended) {
        process.kill();
        process.waitForFinished(kWaitMs);
    }
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Both streams are decoded with the local 8-bit encoding, the encoding a terminal would
    // display them in.
    outcome.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    outcome.error = QString::fromLocal8Bit(process.readAllStandardError());
    return outcome;
}

// One program run with its expected result. Both patterns must cover the whole stream, so an empty
// pattern requires an empty stream.
struct ProgramCase
{
    const char* name;
    const char* program;
    QStringList arguments;
    int status;
    const char* outputPattern; ///< the whole standard output matches this
    const char* errorPattern;  ///< the whole standard error matches this
};

// Lets GoogleTest name a failing case by its name rather than dumping the struct's bytes.
void PrintTo(const ProgramCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgramsTest : public ::testing::TestWithParam<ProgramCase>
{};

// Each case runs in its own empty temporary folder, so no configuration file from an earlier run
// is found.
TEST_P(ProgramsTest, AnswerOnTheirStreamsWithTheirStatus)
{
    const ProgramCase& c = GetParam();
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const Outcome outcome = RunProgram(QString::fromUtf8(c.program), c.arguments, folder.path());
    ASSERT_TRUE(outcome.ended) << "still running after " << kWaitMs << " ms";
    EXPECT_EQ(outcome.status, c.status) << outcome.error.toStdString();
    // anchoredPattern makes a match cover the whole text, and DotMatchesEverythingOption lets ".*"
    // run across line ends, as in the help texts that span many lines.
    const auto whole = [](const char* pattern) {
        return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromUtf8(pattern)),
                                  QRegularExpression::DotMatchesEverythingOption);
    };
    EXPECT_TRUE(whole(c.outputPattern).match(outcome.output).hasMatch())
        << outcome.output.toStdString();
    EXPECT_TRUE(whole(c.errorPattern).match(outcome.error).hasMatch())
        << outcome.error.toStdString();
}

// Cases are named after their name field, e.g. Programs/ProgramsTest.TerminalVersion/TerminalHelp.
// Wrong options end with status 2 and say so only on standard error. A value after an unknown
// option does not change the server's message. The last case gives the terminal program itself as
// a book, which the server must refuse with status 1 before serving.
INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramsTest,
    ::testing::Values(
        ProgramCase{"TerminalVersion",
                    HALVORN_PROGRAM,
                    {QStringLiteral("--version")},
                    0,
                    "halvorn " HALVORN_VERSION "\n",
                    ""},
        ProgramCase{"TerminalHelp",
                    HALVORN_PROGRAM,
                    {QStringLiteral("--help")},
                    0,
                    "Usage: halvorn .*config/ClientConfig.ini.*home/halvorn/ClientConfig.ini.*"
                    "etc-xdg/halvorn/ClientConfig.ini.*",
                    ""},
        ProgramCase{"TerminalUnknownOption",
                    HALVORN_PROGRAM,
                    {QStringLiteral("--bogus")},
                    2,
                    "",
                    "halvorn: Unknown option 'bogus'.*--help.*"},
        ProgramCase{"ServerVersion",
                    HALVORN_DEMO_SERVER_PROGRAM,
                    {QStringLiteral("--version")},
                    0,
                    "halvorn-demo-server " HALVORN_VERSION "\n",
                    ""},
        ProgramCase{"ServerHelp",
                    HALVORN_DEMO_SERVER_PROGRAM,
                    {QStringLiteral("--help")},
                    0,
                    "Usage: halvorn-demo-server .*--book-if-present FILE.*--version.*",
                    ""},
        ProgramCase{"ServerUnknownOption",
                    HALVORN_DEMO_SERVER_PROGRAM,
                    {QStringLiteral("--bogus")},
                    2,
                    "",
                    "halvorn-demo-server: unknown option --bogus \\(see --help\\)\n"},
        ProgramCase{"ServerUnknownOptionWithValue",
                    HALVORN_DEMO_SERVER_PROGRAM,
                    {QStringLiteral("--bogus"), QStringLiteral("1")},
                    2,
                    "",
                    "halvorn-demo-server: unknown option --bogus \\(see --help\\)\n"},
        ProgramCase{"ServerOptionWithoutValue",
                    HALVORN_DEMO_SERVER_PROGRAM,
                    {QStringLiteral("--port")},
                    2,
                    "",
                    "halvorn-demo-server: --port needs a value \\(see --help\\)\n"},
        ProgramCase{"ServerBookThatIsNoBook",
                    HALVORN_DEMO_SERVER_PROGRAM,
                    {QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("--port"), QStringLiteral("0"),
                     QStringLiteral("--book-if-present"), QStringLiteral(HALVORN_PROGRAM)},
                    1,
                    "",
                    "halvorn-demo-server: bad demo book .*\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the dynamic loader maps before the terminal's main() runs, and so before the login
// dialog can paint: the cipher library and Qt's network module are not among it (the first is
// loaded when the first request is encrypted, the second is not used at all).
TEST(TerminalLibrariesTest, NoCipherOrNetworkLibraryIsLoadedAtStart)
{
    // The temporary folder gives the run its XDG folders, as for the other programs.
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The loader lists what it maps and ends the process before it runs.
    const Outcome outcome = RunProgram(QStringLiteral(HALVORN_PROGRAM), {}, folder.path(),
                                       {QStringLiteral("LD_TRACE_LOADED_OBJECTS=1")});
    // The GNU dynamic loader, asked by LD_TRACE_LOADED_OBJECTS, prints each library it maps and
    // then exits with status 0 without running main().
    ASSERT_TRUE(outcome.ended);
    ASSERT_EQ(outcome.status, 0) << outcome.error.toStdString();
    // Without the Qt Widgets library in the list, the output is no library list at all, and the
    // checks below would pass for nothing.
    ASSERT_TRUE(outcome.output.contains(QStringLiteral("libQt6Widgets.so")))
        << "no list of libraries: " << outcome.output.toStdString();
    // A substring check, so a library counts as loaded under any file name that begins with these
    // names.
    for (const char* library : {"libcrypto.so", "libssl.so", "libQt6Network.so"})
        EXPECT_FALSE(outcome.output.contains(QString::fromLatin1(library)))
            << library << " in\n"
            << outcome.output.toStdString();
}

// --book-if-present: the file when it is there, the built-in book when it is not; the log
// says which. The server runs until it is told to stop, as a service manager stops it.
TEST(DemoServerBookTest, ABookThatIsThereIsServedAndAMissingOneFallsBack)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // One book that exists and one path in the empty temporary folder that cannot exist; line is
    // the log text each one must produce.
    const struct
    {
        QString book;
        QString line;
    } cases[] = {
        {QStringLiteral(HALVORN_DEMO_BOOK), QStringLiteral("demo book " HALVORN_DEMO_BOOK)},
        {folder.filePath(QStringLiteral("absent.json")), QStringLiteral("built-in demo book")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.book.toStdString());
        QProcess server;
        // Port 0 lets the system choose a free port, so runs never collide over a fixed port.
        server.start(QStringLiteral(HALVORN_DEMO_SERVER_PROGRAM),
                     {QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                      QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--quiet"),
                      QStringLiteral("--book-if-present"), c.book});
        QByteArray output;
        // Reads until the expected line and its newline have arrived, with at most 100 waits of
        // 1000 ms each (kWaitMs / 10); it stops early once the server has ended and nothing more
        // can come.
        for (int i = 0; i < 100 && !output.contains(c.line.toUtf8() + '\n'); ++i) {
            if (!server.waitForReadyRead(kWaitMs / 10) && server.state() == QProcess::NotRunning)
                break;
            output += server.readAllStandardOutput();
        }
        // The listening line shows that the server got as far as serving, whichever book it chose.
        EXPECT_TRUE(output.contains("listening on 127.0.0.1:")) << output.toStdString();
        EXPECT_TRUE(output.contains("halvorn-demo-server: " + c.line.toUtf8() + '\n'))
            << output.toStdString() << server.readAllStandardError().toStdString();
        // On Unix terminate() sends SIGTERM, as a service manager does; the server has to treat it
        // as a normal end with status 0.
        server.terminate();
        ASSERT_TRUE(server.waitForFinished(kWaitMs));
        EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(server.exitCode(), 0);
    }
}
} // namespace
