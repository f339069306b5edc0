#include "cli/commandline.h"

#include "cli/applyplancommand.h"
#include "cli/checkcommand.h"
#include "cli/journalcommand.h"
#include "cli/scancommand.h"
#include "cli/setipcommand.h"
#include "cli/updatecommand.h"

#include <memory>
#include <vector>

namespace {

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

QString generalHelp(const std::vector<std::unique_ptr<Command>>& commands) {
    QString text = QStringLiteral(
        "Usage: kelvora-cli COMMAND [OPTIONS]\n"
        "       kelvora-cli COMMAND --help\n"
        "       kelvora-cli --version\n\n"
        "Finds, readdresses and updates MIRAvox network instruments from a terminal, with the scan, configuration\n"
        "and firmware code of the Kelvora window and its settings file.\n\nCommands:\n");
    for (const auto& command : commands)
        text += QStringLiteral("  %1%2\n").arg(command->name().leftJustified(14), command->summary());
    text += QStringLiteral("\nExit status: 0 all done, 1 something failed (named on standard error), 2 bad usage,\n"
                           "130 or 143 an update interrupted by SIGINT (Ctrl-C) or SIGTERM. See kelvora-cli(1).\n");
    return text;
}

} // namespace

int runCommandLine(const QStringList& arguments) {
    const std::vector<std::unique_ptr<Command>> commands = allCommands();
    const QString first = arguments.value(0);
    if (first == QLatin1String("--version")) {
        standardOutput() << "kelvora-cli " << KELVORA_VERSION << Qt::endl;
        return kExitSuccess;
    }
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help")) {
        const QString topic = arguments.value(1);
        for (const auto& command : commands) {
            if (!topic.isEmpty() && command->name() == topic) {
                standardOutput() << command->helpText() << Qt::flush;
                return kExitSuccess;
            }
        }
        if (!topic.isEmpty()) {
            standardError() << "kelvora-cli: no command \"" << topic << "\"" << Qt::endl;
            return kExitUsage;
        }
        standardOutput() << generalHelp(commands) << Qt::flush;
        return kExitSuccess;
    }
    for (const auto& command : commands) {
        if (command->name() == first)
            return command->execute(arguments.mid(1));
    }
    if (first.isEmpty())
        standardError() << generalHelp(commands) << Qt::flush;
    else
        standardError() << "kelvora-cli: no command \"" << first << "\" (see kelvora-cli --help)" << Qt::endl;
    return kExitUsage;
}
