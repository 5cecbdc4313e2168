#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for. Without options the program finds the meter on its
// own among the system's serial ports.
struct CommandLine {
    bool showHelp = false;
    bool showVersion = false;
    bool demo = false; // run the built-in simulated meter and put it first
    QStringList ports; // devices for ports 1..10, replacing the system's list
    QString error;     // set when the command line cannot be used
};

inline constexpr int kMaxNamedPorts = 10;

// Reads the arguments that follow the program name.
CommandLine parseCommandLine(const QStringList& arguments);

// The usage text printed by --help.
QString usageText();
