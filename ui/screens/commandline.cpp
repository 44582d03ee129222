/*
 * Turns main()'s arguments into a CommandLineOutcome. Qt's own options are registered hidden so
 * the parser accepts them. Help, version or a run is then chosen, and finishCommandLine() prints
 * the texts and gives the status.
 */
#include "ui/screens/commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <cstdio>

#include "bridge/productinfo.h"

namespace {

// The options of Qt's application object that take a value, and its flags.
// They are not ours to document, only to let through.
const char* const kQtValueOptions[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin",       "display",
    "name",     "qwindowgeometry",    "qwindowicon",   "qwindowtitle", "session"};
const char* const kQtFlagOptions[] = {"reverse"};

// The path is cut to its file name, so "/usr/bin/marlquin" gives "marlquin". An empty list or an
// empty name falls back to "marlquin".
QString programName(const QStringList& arguments) {
    const QString name = arguments.isEmpty() ? QString() : QFileInfo(arguments.first()).fileName();
    return name.isEmpty() ? QStringLiteral("marlquin") : name;
}

QString usage(const QString& program) {
    return QStringLiteral(
               "Usage: %1 [options]\n"
               "%2: moves files between your devices on one local network.\n"
               "\n"
               "Options:\n"
               "  -h, --help     Show this help and exit.\n"
               "  -v, --version  Show the version and exit.\n"
               "\n"
               "Environment:\n"
               "  MARLQUIN_DATA_DIR  The device's data folder (one running device per "
               "folder).\n")
        .arg(program, QString::fromStdString(productDisplayName()));
}

// The problem comes first and the full usage text follows it, all meant for standard error with
// status 2.
CommandLineOutcome usageError(const QString& program, const QString& problem) {
    CommandLineOutcome outcome;
    outcome.exitStatus = kUsageExitStatus;
    outcome.err = program + QStringLiteral(": ") + problem + QLatin1Char('\n') + usage(program);
    return outcome;
}

}  // namespace

CommandLineOutcome parseCommandLine(const QStringList& arguments) {
    const QString program = programName(arguments);
    QCommandLineParser parser;
    // Qt's own options are written with one dash: -platform, not -p -l -a ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    parser.addOption(help);
    parser.addOption(version);
    for (const char* name : kQtValueOptions) {
        // Giving each option a value name makes "-platform xcb" consume "xcb" instead of leaving
        // it as a positional argument.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : kQtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // An option that was not registered fails here with the parser's own error text.
    if (!parser.parse(arguments)) {
        return usageError(program, parser.errorText());
    }
    // For example, "marlquin foo" ends with "marlquin: unexpected argument 'foo'." and status 2.
    if (!parser.positionalArguments().isEmpty()) {
        return usageError(
            program,
            QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments().first()));
    }
    CommandLineOutcome outcome;
    // When both -h and -v are given, help wins.
    if (parser.isSet(help)) {
        outcome.out = usage(program);
    } else if (parser.isSet(version)) {
        outcome.out = QString::fromStdString(productDisplayName() + " " + productVersion()) +
                      QLatin1Char('\n');
    } else {
        outcome.run = true;
    }
    return outcome;
}

int finishCommandLine(const CommandLineOutcome& outcome) {
    // An empty text prints nothing, so each outcome writes only to the stream it filled.
    std::fputs(outcome.out.toLocal8Bit().constData(), stdout);
    std::fputs(outcome.err.toLocal8Bit().constData(), stderr);
    return outcome.exitStatus;
}

QStringList commandLineArguments(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        // Each argument is decoded with the locale's encoding, the program's own path included.
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}
