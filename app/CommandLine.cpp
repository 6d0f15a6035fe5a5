/*
 * Turns the program's arguments into one CHalvornCommandLine, checked before any application
 * object exists. Parse registers the program's own options and Qt's, rejects unknown options and
 * positional words, and validates --config. It then picks one action, with help first, then
 * version, then the connection check. When an answer is due, Answer writes the help, version or
 * usage message to the standard streams and hands back the exit status.
 */
#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace
{
// Prefix of every usage message and of the version line.
constexpr const char* kProgram = "halvorn";
/// Status for a command line the program does not understand, as other tools answer it.
constexpr int kUsageError = 2;

// Paths come from the environment as bytes, so they are read in the local 8-bit encoding.
QString FromPath(const std::string& path)
{
    return QString::fromLocal8Bit(path.c_str());
}

QString HelpText(const ConfigSearchPaths& paths, const QString& configFile)
{
    QString text = QStringLiteral(
        "Usage: halvorn [options]\n"
        "Vellora stock-option self-exercise terminal.\n"
        "\n"
        "Options:\n"
        "  -h, --help       show this help and end\n"
        "  -v, --version    show the version and end\n"
        "  --config FILE    read and save the settings in FILE, and read no other file\n"
        "  --check-connection\n"
        "                   check the way to the trade server as the terminal would take it\n"
        "                   (files and settings, address, cipher library, TCP, TLS), print\n"
        "                   each step and end; no request is sent. Status 0 when all pass\n"
        "Qt's own options (-platform NAME, -style NAME, ...) are taken as usual.\n"
        "\n");
    // With --config only that one file is named, because no other is read.
    if (!configFile.isEmpty()) {
        text += QStringLiteral("Configuration file (named by --config, the only one read):\n  ") +
                QFileInfo(configFile).absoluteFilePath() + QLatin1Char('\n');
        return text;
    }
    text += QStringLiteral("Configuration files, in the order they are read:\n");
    const QString unknown = QStringLiteral("(unknown here)");
    // An empty path, one the environment could not give, prints "(unknown here)" instead.
    text += QStringLiteral("  ") +
            (paths.workingDirFile.empty() ? unknown : FromPath(paths.workingDirFile)) +
            QStringLiteral("\n      below the current directory: when it exists, the only file"
                           " read, and\n      settings are saved there\n");
    text += QStringLiteral("  ") + (paths.userFile.empty() ? unknown : FromPath(paths.userFile)) +
            QStringLiteral("\n      your own ($XDG_CONFIG_HOME): made when a setting is first"
                           " saved; every\n      setting is saved there\n");
    // Each administrator file gets its own line, and the single explanation below covers them all.
    for (std::size_t i = 0; i < paths.systemFiles.size(); ++i) {
        text += QStringLiteral("  ") + FromPath(paths.systemFiles[i]) + QLatin1Char('\n');
    }
    text += QStringLiteral(
        "      the administrator's ($XDG_CONFIG_DIRS), the first of these that exists:\n"
        "      [TradeSrv] IP, PORT and CIPHER_LIBRARY, [TLS] ENABLED, SERVER_NAME,\n"
        "      CA_FILE and PIN_SHA256, and [Lock] IDLE_MINUTES where yours does not set\n"
        "      them; never written\n");
    text += QStringLiteral("See halvorn(1) for the keys.\n");
    return text;
}

// Builds an Exit line with status 2 and an error of the form "halvorn: what" plus a pointer to
// --help, for standard error.
CHalvornCommandLine UsageError(const QString& what)
{
    CHalvornCommandLine line;
    line.action = CHalvornCommandLine::Action::Exit;
    line.exitStatus = kUsageError;
    line.error = QString::fromLatin1(kProgram) + QStringLiteral(": ") + what +
                 QStringLiteral("\nTry 'halvorn --help' for more information.\n");
    return line;
}
} // namespace

CHalvornCommandLine CHalvornCommandLine::Parse(const QStringList& arguments,
                                               const ConfigSearchPaths& paths)
{
    QCommandLineParser parser;
    // Qt's own options are single-dash words ("-platform offscreen").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption config(QStringLiteral("config"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption checkConnection(QStringLiteral("check-connection"));
    parser.addOption(checkConnection);
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(config);
    // The application object takes these itself; here they only must not count as unknown.
    for (const char* name :
         {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger",
          "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display", "geometry",
          "title", "icon", "name", "style", "stylesheet"}) {
        // Declared with a value so that in "-style fusion" the word "fusion" is taken as the value
        // and does not become a positional argument.
        QCommandLineOption qtOption(QString::fromLatin1(name), QString(), QStringLiteral("VALUE"));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    // These take no value, so the next word is left for the parser.
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption qtOption(QString::fromLatin1(name));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }

    // Unknown options and missing values fail here, with Qt's own error text.
    if (!parser.parse(arguments))
        return UsageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty()) {
        return UsageError(QStringLiteral("unexpected argument '") +
                          parser.positionalArguments().constFirst() + QLatin1Char('\''));
    }

    // Starts as Run with status 0, which is what is returned when no option chooses otherwise.
    CHalvornCommandLine line;
    if (parser.isSet(config)) {
        // When --config is given more than once the last wins: "--config a.ini --config b.ini"
        // keeps b.ini.
        line.configFile = parser.values(config).constLast();
        if (line.configFile.isEmpty())
            return UsageError(QStringLiteral("--config needs a file name"));
        const QFileInfo file(line.configFile);
        if (file.isDir())
            return UsageError(QStringLiteral("--config ") + line.configFile +
                              QStringLiteral(": is a folder"));
        // The file itself may not exist yet, since settings are saved there, but its folder must.
        if (!file.absoluteDir().exists()) {
            return UsageError(QStringLiteral("--config ") + line.configFile +
                              QStringLiteral(": no folder ") + file.absolutePath());
        }
    }
    // --config is checked first, so the help can name its file, and help outranks version, which
    // outranks --check-connection.
    if (parser.isSet(help)) {
        line.action = Action::Exit;
        line.output = HelpText(paths, line.configFile);
    } else if (parser.isSet(version)) {
        line.action = Action::Exit;
        line.output = QString::fromLatin1(kProgram) + QLatin1Char(' ') +
                      QStringLiteral(HALVORN_VERSION) + QLatin1Char('\n');
    } else if (parser.isSet(checkConnection)) {
        line.action = Action::CheckConnection;
    }
    return line;
}

// argv[0] is kept, since Parse expects the program name first.
QStringList CHalvornCommandLine::Arguments(int argc, const char* const* argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

int CHalvornCommandLine::Answer() const
{
    // Flushed at once so the text lands ahead of anything later written to standard error.
    if (!output.isEmpty()) {
        std::fputs(output.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
    }
    if (!error.isEmpty())
        std::fputs(error.toLocal8Bit().constData(), stderr);
    return exitStatus;
}
