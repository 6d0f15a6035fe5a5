/*
 * Starts the terminal by reading the command line before any Qt application exists, so help,
 * version and usage errors need no display. It loads a --config file into the global configuration
 * and may run the connection check instead. Otherwise it creates the application and runs its main
 * window.
 */
#include <QApplication>

#include <iostream>

#include "app/CommandLine.h"
#include "app/HalvornApp.h"
#include "config/ClientConfig.h"
#include "net/ConnectionCheck.h"
#include "util/ProcessHardening.h"

int main(int argc, char** argv)
{
    // Before anything holds a password: no core dump may carry it away.
    DisableCoreDumps();
    const CHalvornCommandLine commandLine = CHalvornCommandLine::Parse(
        CHalvornCommandLine::Arguments(argc, argv), ConfigSearchPaths::FromEnvironment());
    if (commandLine.action == CHalvornCommandLine::Action::Exit)
        return commandLine.Answer();
    // Loaded before the check, so the check reads the same file the terminal would.
    if (!commandLine.configFile.isEmpty())
        g_ClientConfig.LoadConfigFile(commandLine.configFile.toLocal8Bit().toStdString());
    if (commandLine.action == CHalvornCommandLine::Action::CheckConnection)
        return CheckConnection(g_ClientConfig, std::cout);

    QApplication app(argc, argv);
    CHalvornApp::SetIdentity();

    CHalvornApp halvorn(CHalvornApp::ProgramBaseName(QString::fromLocal8Bit(argv[0])));
    return halvorn.InitInstance();
}
