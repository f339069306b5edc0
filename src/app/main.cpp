/*
 * Starts the desktop program: sets the application's names, initialises the UI resources, shows
 * the main window and runs the event loop.
 */
#include "ui/mainwindow.h"
#include "ui/uiresources.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("MIRAvox"));
    QApplication::setApplicationName(QStringLiteral("Kelvora"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.qix_instruments.Kelvora"));
    initUiResources();

    MainWindow window;
    window.show();
    return app.exec();
}
