#pragma once

#include <QStringList>

// kelvora-cli: the command named by the first argument, or the general help and version.
int runCommandLine(const QStringList& arguments);
