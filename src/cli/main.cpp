#include "cli/commandline.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // The window's names: the same settings file.
    QCoreApplication::setOrganizationName(QStringLiteral("MIRAvox"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvora"));
    return runCommandLine(QCoreApplication::arguments().mid(1));
}
