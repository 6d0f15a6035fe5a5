#pragma once

#include <QString>
#include <QStringList>

#include "config/ClientConfig.h"

/// What the terminal's command line asks for. Read before any application object exists,
/// so that --help, --version and a wrong option are answered without a display.
struct CHalvornCommandLine
{
    enum class Action
    {
        Run,             ///< start the terminal
        Exit,            ///< answer on the terminal's standard streams and end with exitStatus
        CheckConnection, ///< check the way to the trade server step by step, then end
    };

    Action action = Action::Run;
    int exitStatus = 0;
    QString output; ///< for standard output (the help, the version)
    QString error;  ///< for standard error (what was wrong, and where to look)
    /// --config FILE as given, empty without it.
    QString configFile;

    /// Reads the arguments, the program's name first. `paths` are the places the
    /// configuration is looked for, which the help names in the order they are read.
    static CHalvornCommandLine Parse(const QStringList& arguments, const ConfigSearchPaths& paths);
    /// The arguments of main as text.
    static QStringList Arguments(int argc, const char* const* argv);

    /// Writes output and error to the process's standard streams; returns exitStatus.
    int Answer() const;
};
