#pragma once

#include "cli/command.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Every command of kelvora-cli, in the order of the general help.
std::vector<std::unique_ptr<Command>> allCommands();

// kelvora-cli: the command named by the first argument, or the general help and version.
int runCommandLine(const QStringList& arguments);

// What kelvora-cli says about a first argument that is no command: "kelvora-cli: no command "scna". Did you mean
// "scan"? (see kelvora-cli --help)", and the like for an option that is none of --help and --version.
QString unknownCommandText(const QString& typed);
