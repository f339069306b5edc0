/*
 * Chooses what to do by the first argument. runCommandLine() creates all commands, answers
 * --version and the help words itself, and otherwise passes the remaining arguments to the
 * matching command, whose execute() gives the exit status. Text that was asked for goes to
 * standard output and through outputWritten(); a missing or unknown command is answered on
 * standard error with kExitUsage.
 */
#include "cli/commandline.h"

#include "cli/applyplancommand.h"
#include "cli/checkcommand.h"
#include "cli/journalcommand.h"
#include "cli/scancommand.h"
#include "cli/setipcommand.h"
#include "cli/suggestions.h"
#include "cli/updatecommand.h"

#include <memory>
#include <vector>

std::vector<std::unique_ptr<Command>> allCommands() {
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(std::make_unique<ScanCommand>());
    commands.push_back(std::make_unique<SetIpCommand>());
    commands.push_back(std::make_unique<ApplyPlanCommand>());
    commands.push_back(std::make_unique<UpdateCommand>());
    commands.push_back(std::make_unique<CheckCommand>());
    commands.push_back(std::make_unique<JournalCommand>());
    return commands;
}

namespace {

QString generalHelp(const std::vector<std::unique_ptr<Command>>& commands) {
    QString text = QStringLiteral(
        "Usage: kelvora-cli COMMAND [OPTIONS]\n"
        "       kelvora-cli COMMAND --help\n"
        "       kelvora-cli --version\n\n"
        "Finds, readdresses and updates MIRAvox network instruments from a terminal, with the scan, configuration\n"
        "and firmware code of the Kelvora window and its settings file.\n\nCommands:\n");
    // Names are padded to 14 characters; one that long or longer would touch its summary.
    for (const auto& command : commands)
        text += QStringLiteral("  %1%2\n").arg(command->name().leftJustified(14), command->summary());
    text += QStringLiteral("\nExit status: 0 all done, 1 something failed (named on standard error), 2 bad usage,\n"
                           "130 or 143 an update interrupted by SIGINT (Ctrl-C) or SIGTERM. See kelvora-cli(1).\n");
    return text;
}

// The words that may come first instead of a command.
const QStringList kGeneralOptions{QStringLiteral("--help"), QStringLiteral("-h"), QStringLiteral("--version")};

QStringList commandNames(const std::vector<std::unique_ptr<Command>>& commands) {
    QStringList names;
    for (const auto& command : commands)
        names.append(command->name());
    return names;
}

} // namespace

QString unknownCommandText(const QString& typed) {
    // Built afresh from allCommands(), so this function needs nothing from its caller but the
    // typed word.
    const QStringList commands = commandNames(allCommands());
    QString text;
    QString suggestion;
    if (typed.startsWith(QLatin1Char('-'))) {
        // Only the name is shown: "--colour=red" is reported as "--colour".
        text = QStringLiteral("Unknown option '%1'").arg(typed.section(QLatin1Char('='), 0, 0));
        suggestion = didYouMean(typed, kGeneralOptions);
    } else {
        text = QStringLiteral("no command \"%1\"").arg(typed);
        // "help" is accepted as a first word but is no Command object, so it has to be added to
        // the candidates by hand.
        suggestion = didYouMean(typed, commands + QStringList{QStringLiteral("help")}, QLatin1Char('"'));
    }
    if (!suggestion.isEmpty())
        text += QStringLiteral(". ") + suggestion;
    return QStringLiteral("kelvora-cli: %1 (see kelvora-cli --help)").arg(text);
}

namespace {

// The version and help texts are results too: one that never reached its file is no success.
int outputWritten() {
    const QString problem = standardOutputProblem();
    if (problem.isEmpty())
        return kExitSuccess;
    // No command is involved here, so Command::fail(), which puts a command's name into the
    // message, cannot be used.
    standardError() << "kelvora-cli: standard output could not be written: " << problem << Qt::endl;
    return kExitFailure;
}

} // namespace

int runCommandLine(const QStringList& arguments) {
    const std::vector<std::unique_ptr<Command>> commands = allCommands();
    // value() gives an empty string when there are no arguments, which matches no command and
    // reaches the general help at the end.
    const QString first = arguments.value(0);
    if (first == QLatin1String("--version")) {
        standardOutput() << "kelvora-cli " << KELVORA_VERSION << Qt::endl;
        return outputWritten();
    }
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help")) {
        const QString topic = arguments.value(1);
        // "help scan" prints the same helpText() as "scan --help", without running the parser.
        for (const auto& command : commands) {
            if (!topic.isEmpty() && command->name() == topic) {
                standardOutput() << command->helpText() << Qt::flush;
                return outputWritten();
            }
        }
        // A topic that names no command is a usage error, even though help was asked for; only
        // without a topic does the general help follow.
        if (!topic.isEmpty()) {
            standardError() << unknownCommandText(topic) << Qt::endl;
            return kExitUsage;
        }
        standardOutput() << generalHelp(commands) << Qt::flush;
        return outputWritten();
    }
    for (const auto& command : commands) {
        if (command->name() == first)
            return command->execute(arguments.mid(1));
    }
    // The general help stands in for an error message here, hence standard error and the status
    // for wrong usage, unlike the same text after --help.
    if (first.isEmpty())
        standardError() << generalHelp(commands) << Qt::flush;
    else
        standardError() << unknownCommandText(first) << Qt::endl;
    return kExitUsage;
}
