#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for. Read before anything else starts, so
// --help and --version need neither a display nor the data folder.
struct CommandLineOutcome {
    // True: start the application. Otherwise print `out` to standard output
    // and `err` to standard error and end with `exitStatus`.
    bool run = false;
    int exitStatus = 0;
    QString out;
    QString err;
};

// Usage errors end with this status, as with other command-line programs.
inline constexpr int kUsageExitStatus = 2;

// `arguments` as main() got them, the program's own name first. Qt's display
// options (-platform NAME, -display NAME, -reverse, ...) are accepted and
// left for the application object.
CommandLineOutcome parseCommandLine(const QStringList& arguments);

// Prints the outcome's texts; gives its exit status.
int finishCommandLine(const CommandLineOutcome& outcome);

// main()'s arguments as text.
QStringList commandLineArguments(int argc, char* argv[]);
